# Answers a window test's questions about a window (where an item is, where a text shows).
add_library(varnesk_window_probe STATIC ${CMAKE_CURRENT_LIST_DIR}/window_probe/windowprobe.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_probe/windowprobe.h)
target_include_directories(varnesk_window_probe PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(varnesk_window_probe PUBLIC varnesk_options Qt6::Quick)
# The application with the probe on its main window. It bears the application's name, in a folder
# of its own, so that its files and window class are the application's.
add_executable(varnesk_app_probe ${CMAKE_CURRENT_LIST_DIR}/window_probe/main.cpp)
set_target_properties(varnesk_app_probe PROPERTIES OUTPUT_NAME varnesk
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/app_probe)
target_link_libraries(varnesk_app_probe PRIVATE varnesk_app varnesk_window_probe)

# The narrow-screen shell over a real room store and idle fakes, for view tests and screens.
add_library(varnesk_shell_harness STATIC ${CMAKE_CURRENT_LIST_DIR}/shell_harness/shellharness.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shell_harness/shellharness.h)
target_include_directories(varnesk_shell_harness PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(varnesk_shell_harness PUBLIC varnesk_test_support varnesk_features varnesk_window_probe Qt6::Test)
add_executable(varnesk_shell_harness_app ${CMAKE_CURRENT_LIST_DIR}/shell_harness/main.cpp)
set_target_properties(varnesk_shell_harness_app PROPERTIES OUTPUT_NAME varnesk_shell_harness)
target_link_libraries(varnesk_shell_harness_app PRIVATE varnesk_shell_harness Qt6::Widgets)
