varnesk_add_test_dir(DIR ${CMAKE_CURRENT_LIST_DIR} LIBS varnesk_features
  PCH_FROM varnesk_test_pch_features)
set_property(TEST widgets.tst_plaintextviews APPEND PROPERTY ENVIRONMENT
  "VARNESK_QML_SOURCES=${PROJECT_SOURCE_DIR}/src")
set_property(TEST widgets.tst_widgetviews APPEND PROPERTY ENVIRONMENT
  "VARNESK_QML_SOURCES=${PROJECT_SOURCE_DIR}/src")
# The presented views' test finds a menu's rows along the visual tree, as the window probe does.
target_link_libraries(widgets_tst_presentedviews PRIVATE varnesk_window_probe)
