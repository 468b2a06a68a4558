varnesk_add_test_dir(DIR ${CMAKE_CURRENT_LIST_DIR} LIBS varnesk_core)
# A typed address with nobody at its port is also tried at the protocol's default port on the
# same host loopback, where another test's device may be listening: run it alone.
set_tests_properties(core.tst_groupmemberdownloads PROPERTIES RUN_SERIAL TRUE)
