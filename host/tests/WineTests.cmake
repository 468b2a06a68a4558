# The Wine cases of the Windows host, run by the application's CTest under the label "wine".
# host/ is its own project, cross-built by scripts/test into VARNESK_HOST_BUILD_DIR; without that
# build (no mingw-w64) or without Wine, every case reports itself skipped.
set(VARNESK_HOST_BUILD_DIR ${PROJECT_SOURCE_DIR}/build/host CACHE PATH
  "The build folder of host/, made by scripts/test")
find_package(Python3 REQUIRED COMPONENTS Interpreter)
# The interpreter itself rather than a version-manager shim, which costs seconds per start.
execute_process(COMMAND ${Python3_EXECUTABLE} -c "import sys; print(sys.executable)"
  OUTPUT_VARIABLE wine_python OUTPUT_STRIP_TRAILING_WHITESPACE)
set(wine_driver ${CMAKE_CURRENT_LIST_DIR}/wine_cases.py)
set(wine_command ${wine_python} ${wine_driver} --bin ${VARNESK_HOST_BUILD_DIR}/bin
  --session ${CMAKE_BINARY_DIR}/wine-session.json)
execute_process(COMMAND ${wine_python} ${wine_driver} list
  OUTPUT_VARIABLE wine_cases OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${wine_driver})

add_test(NAME host.wine.start COMMAND ${wine_command} start)
add_test(NAME host.wine.stop COMMAND ${wine_command} stop)
set_tests_properties(host.wine.start PROPERTIES FIXTURES_SETUP wine_session TIMEOUT 300)
set_tests_properties(host.wine.stop PROPERTIES FIXTURES_CLEANUP wine_session TIMEOUT 120)
set(wine_tests host.wine.start host.wine.stop)
foreach(case ${wine_cases})
  add_test(NAME host.wine.${case} COMMAND ${wine_command} run ${case})
  set_tests_properties(host.wine.${case} PROPERTIES FIXTURES_REQUIRED wine_session TIMEOUT 150)
  list(APPEND wine_tests host.wine.${case})
endforeach()
# One Wine prefix and one screen for the run: its cases take turns.
set_tests_properties(${wine_tests} PROPERTIES LABELS wine RESOURCE_LOCK wine_session
  SKIP_RETURN_CODE 77)
