varnesk_add_test_dir(DIR ${CMAKE_CURRENT_LIST_DIR} OWN_PCH LIBS varnesk_desktop)
