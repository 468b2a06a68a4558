varnesk_add_test_dir(DIR ${CMAKE_CURRENT_LIST_DIR} OWN_PCH LIBS varnesk_app)
# The host test starts the built application.
target_compile_definitions(app_tst_linuxhost PRIVATE VARNESK_EXECUTABLE="$<TARGET_FILE:varnesk>")
add_dependencies(app_tst_linuxhost varnesk)
