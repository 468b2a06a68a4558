# One test executable per DIR/tst_*.cpp, named <layer>_<file>; each links LIBS. Tests share the
# support library's precompiled header; a layer whose LIBS bring Qt modules beyond it (Gui,
# Quick) has different defines, so with OWN_PCH its first test builds one the others reuse.
function(varnesk_add_test_dir)
  cmake_parse_arguments(ARG "OWN_PCH" "DIR" "LIBS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${ARG_DIR}/tst_*.cpp)
  get_filename_component(layer ${ARG_DIR} NAME)
  set(pch_from varnesk_test_support)
  foreach(src ${tests})
    get_filename_component(stem ${src} NAME_WE)
    set(target ${layer}_${stem})
    add_executable(${target} ${src})
    target_link_libraries(${target} PRIVATE varnesk_test_support ${ARG_LIBS})
    if(ARG_OWN_PCH AND pch_from STREQUAL "varnesk_test_support")
      target_precompile_headers(${target} PRIVATE <QtCore/QtCore> <QtTest/QtTest>
        <nlohmann/json.hpp>)
      set(pch_from ${target})
    else()
      target_precompile_headers(${target} REUSE_FROM ${pch_from})
    endif()
    add_test(NAME ${layer}.${stem} COMMAND ${target})
    set_tests_properties(${layer}.${stem} PROPERTIES
      TIMEOUT 300
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_QUICK_BACKEND=software;VARNESK_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data")
  endforeach()
endfunction()
