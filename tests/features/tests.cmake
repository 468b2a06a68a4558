varnesk_add_test_dir(DIR ${CMAKE_CURRENT_LIST_DIR} LIBS varnesk_features)
