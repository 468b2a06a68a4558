varnesk_add_test_pch(varnesk_test_pch_desktop LIBS varnesk_desktop)
varnesk_add_test_dir(DIR ${CMAKE_CURRENT_LIST_DIR} LIBS varnesk_desktop
  PCH_FROM varnesk_test_pch_desktop)
