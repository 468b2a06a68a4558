# The precompiled header of these tests, built with the defines that varnesk_features brings.
add_library(varnesk_test_pch_features OBJECT ${CMAKE_CURRENT_LIST_DIR}/pch_features.cpp)
target_link_libraries(varnesk_test_pch_features PRIVATE varnesk_test_support varnesk_features)
target_precompile_headers(varnesk_test_pch_features PRIVATE <QtCore/QtCore> <QtTest/QtTest>
  <nlohmann/json.hpp>)
# The tests sit in the folders of the code they test; their names stay features.tst_*.
varnesk_add_test_dir(DIR ${CMAKE_CURRENT_LIST_DIR} RECURSE LIBS varnesk_features
  PCH_FROM varnesk_test_pch_features)
# Drags and drops are fed to the window as the platform would; the timeline's and the narrow
# shell's view tests wait with Quick Test until nothing is left to lay out.
find_package(Qt6 6.4 REQUIRED COMPONENTS QuickTest)
target_link_libraries(features_tst_roomchatqml PRIVATE Qt6::GuiPrivate Qt6::QuickTest)
# The narrow-screen shell's view test opens it in the harness.
target_link_libraries(features_tst_mobileshellqml PRIVATE varnesk_shell_harness Qt6::QuickTest)
# These offer services on a private session bus.
target_link_libraries(features_tst_alertcontrollers PRIVATE varnesk_test_dbus)
target_link_libraries(features_tst_attachmentcard PRIVATE varnesk_test_dbus)
# The chat pane over this device's real store and services, in a window with Quick Test's waits.
target_link_libraries(features_tst_roomchatstore PRIVATE varnesk_lan_fixture Qt6::QuickTest)
# Reads the application's QML files for the modules they import.
set_property(TEST features.tst_qmlimports APPEND PROPERTY ENVIRONMENT
  "VARNESK_QML_SOURCES=${PROJECT_SOURCE_DIR}/src")
# The rail and the device list over this device's real store.
target_link_libraries(features_tst_roomlists PRIVATE varnesk_lan_fixture)
