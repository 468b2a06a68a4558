varnesk_add_test_pch(varnesk_test_pch_desktop LIBS varnesk_desktop)
varnesk_add_test_dir(DIR ${CMAKE_CURRENT_LIST_DIR} LIBS varnesk_desktop
  PCH_FROM varnesk_test_pch_desktop)

# The frame list under Xvfb with a window manager, over real windows of other programs.
add_executable(varnesk_framefixture ${CMAKE_CURRENT_LIST_DIR}/../support/tools/framefixture.cpp)
target_link_libraries(varnesk_framefixture PRIVATE varnesk_options Qt6::Gui)
target_compile_definitions(desktop_tst_xcbwindowframes PRIVATE
  VARNESK_FRAMEFIXTURE="$<TARGET_FILE:varnesk_framefixture>")
add_dependencies(desktop_tst_xcbwindowframes varnesk_framefixture)
set_tests_properties(desktop.tst_xcbwindowframes PROPERTIES LABELS window TIMEOUT 240)
# The tray in a real X session (Xvfb, openbox, trayer).
set_tests_properties(desktop.tst_traywindow PROPERTIES LABELS window TIMEOUT 240)
# The tray as a StatusNotifierItem, against a watcher of the test's on a private session bus.
target_link_libraries(desktop_tst_traystatusnotifier PRIVATE varnesk_test_dbus)
set_tests_properties(desktop.tst_traystatusnotifier PROPERTIES LABELS window TIMEOUT 240)
