# The theme's tests share the precompiled header of the feature tests (same Qt defines).
varnesk_add_test_dir(DIR ${CMAKE_CURRENT_LIST_DIR} LIBS varnesk_features
  PCH_FROM varnesk_test_pch_features)
find_program(VARNESK_DBUS_DAEMON dbus-daemon)
if(VARNESK_DBUS_DAEMON)
  set_property(TEST theme.tst_systemcolorscheme APPEND PROPERTY ENVIRONMENT
    "VARNESK_DBUS_DAEMON=${VARNESK_DBUS_DAEMON}")
endif()
target_link_libraries(theme_tst_systemcolorscheme PRIVATE varnesk_test_dbus)
