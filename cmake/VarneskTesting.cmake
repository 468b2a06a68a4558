# One test executable per DIR/tst_*.cpp (and below DIR with RECURSE, laid out as the sources are),
# named <layer>_<file> after DIR alone; each links LIBS. PCH_FROM names
# the target whose precompiled header they reuse (varnesk_test_support unless given): it must
# have been compiled with the same defines, which Qt's Gui-side libraries change.
function(varnesk_add_test_dir)
  cmake_parse_arguments(ARG "RECURSE" "DIR;PCH_FROM" "LIBS" ${ARGN})
  if(NOT ARG_PCH_FROM)
    set(ARG_PCH_FROM varnesk_test_support)
  endif()
  if(ARG_RECURSE)
    file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${ARG_DIR}/tst_*.cpp)
  else()
    file(GLOB tests CONFIGURE_DEPENDS ${ARG_DIR}/tst_*.cpp)
  endif()
  get_filename_component(layer ${ARG_DIR} NAME)
  foreach(src ${tests})
    get_filename_component(stem ${src} NAME_WE)
    set(target ${layer}_${stem})
    add_executable(${target} ${src})
    target_link_libraries(${target} PRIVATE varnesk_test_support ${ARG_LIBS})
    target_precompile_headers(${target} REUSE_FROM ${ARG_PCH_FROM})
    add_test(NAME ${layer}.${stem} COMMAND ${target})
    set_tests_properties(${layer}.${stem} PROPERTIES
      TIMEOUT 300
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_QUICK_BACKEND=software;VARNESK_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data")
  endforeach()
endfunction()

# A precompiled header for the tests of a layer whose LIBS change the defines (the Gui side), to be
# named in PCH_FROM.
function(varnesk_add_test_pch name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  set(anchor ${CMAKE_CURRENT_BINARY_DIR}/${name}.cpp)
  if(NOT EXISTS ${anchor})
    file(WRITE ${anchor} "// Anchors a precompiled header of tests.\n")
  endif()
  add_library(${name} OBJECT ${anchor})
  target_link_libraries(${name} PRIVATE varnesk_test_support ${ARG_LIBS})
  target_precompile_headers(${name} PRIVATE <QtCore/QtCore> <QtTest/QtTest> <nlohmann/json.hpp>)
endfunction()
