# One test executable per DIR/tst_*.cpp, named <layer>_<file>; each links LIBS.
function(varnesk_add_test_dir)
  cmake_parse_arguments(ARG "" "DIR" "LIBS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${ARG_DIR}/tst_*.cpp)
  get_filename_component(layer ${ARG_DIR} NAME)
  foreach(src ${tests})
    get_filename_component(stem ${src} NAME_WE)
    set(target ${layer}_${stem})
    add_executable(${target} ${src})
    target_link_libraries(${target} PRIVATE varnesk_test_support ${ARG_LIBS})
    target_precompile_headers(${target} REUSE_FROM varnesk_test_support)
    add_test(NAME ${layer}.${stem} COMMAND ${target})
    set_tests_properties(${layer}.${stem} PROPERTIES
      TIMEOUT 300
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_QUICK_BACKEND=software;VARNESK_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data")
  endforeach()
endfunction()
