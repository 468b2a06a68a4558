# The precompiled header of these tests, built with the defines that varnesk_features brings.
add_library(varnesk_test_pch_features OBJECT ${CMAKE_CURRENT_LIST_DIR}/pch_features.cpp)
target_link_libraries(varnesk_test_pch_features PRIVATE varnesk_test_support varnesk_features)
target_precompile_headers(varnesk_test_pch_features PRIVATE <QtCore/QtCore> <QtTest/QtTest>
  <nlohmann/json.hpp>)
varnesk_add_test_dir(DIR ${CMAKE_CURRENT_LIST_DIR} LIBS varnesk_features
  PCH_FROM varnesk_test_pch_features)
# Drags and drops are fed to the window as the platform would; the timeline's tests wait until
# nothing is left to lay out.
find_package(Qt6 REQUIRED COMPONENTS QuickTest)
target_link_libraries(features_tst_roomchatqml PRIVATE Qt6::GuiPrivate Qt6::QuickTest)
# The narrow-screen shell's view test opens it in the harness.
target_link_libraries(features_tst_mobileshellqml PRIVATE varnesk_shell_harness)
target_link_libraries(features_tst_alertcontrollers PRIVATE varnesk_test_dbus)
