# The narrow-screen shell over a real room store and idle fakes, for view tests and screens.
add_library(varnesk_shell_harness STATIC ${CMAKE_CURRENT_LIST_DIR}/shell_harness/shellharness.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shell_harness/shellharness.h)
target_include_directories(varnesk_shell_harness PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(varnesk_shell_harness PUBLIC varnesk_test_support varnesk_features Qt6::Test)
add_executable(varnesk_shell_harness_app ${CMAKE_CURRENT_LIST_DIR}/shell_harness/main.cpp)
set_target_properties(varnesk_shell_harness_app PROPERTIES OUTPUT_NAME varnesk_shell_harness)
target_link_libraries(varnesk_shell_harness_app PRIVATE varnesk_shell_harness Qt6::Widgets)
