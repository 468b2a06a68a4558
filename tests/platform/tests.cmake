varnesk_add_test_dir(DIR ${CMAKE_CURRENT_LIST_DIR} LIBS varnesk_platform)
target_link_libraries(platform_tst_localnotificationservice PRIVATE varnesk_test_dbus)
# Raises one notification through the application's service, for scripts/screens.
add_executable(varnesk_notifytool ${CMAKE_CURRENT_LIST_DIR}/../support/tools/notifytool.cpp)
target_link_libraries(varnesk_notifytool PRIVATE varnesk_options varnesk_platform)
