varnesk_add_test_pch(varnesk_test_pch_app LIBS varnesk_app)
varnesk_add_test_dir(DIR ${CMAKE_CURRENT_LIST_DIR} LIBS varnesk_app PCH_FROM varnesk_test_pch_app)
# The host test starts the built application.
target_compile_definitions(app_tst_linuxhost PRIVATE VARNESK_EXECUTABLE="$<TARGET_FILE:varnesk>")
add_dependencies(app_tst_linuxhost varnesk)
