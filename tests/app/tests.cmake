# The window tests also read the rules and views of the features they drive.
varnesk_add_test_pch(varnesk_test_pch_app LIBS varnesk_app varnesk_features)
varnesk_add_test_dir(DIR ${CMAKE_CURRENT_LIST_DIR} LIBS varnesk_app varnesk_features
  PCH_FROM varnesk_test_pch_app)
# The host test starts the built application.
target_compile_definitions(app_tst_linuxhost PRIVATE VARNESK_EXECUTABLE="$<TARGET_FILE:varnesk>")
add_dependencies(app_tst_linuxhost varnesk)

# Looks at the X display of the window tests and of scripts/screens.
add_executable(varnesk_screentool ${CMAKE_CURRENT_LIST_DIR}/../support/tools/screentool.cpp)
target_link_libraries(varnesk_screentool PRIVATE varnesk_options Qt6::Gui)
# The window test runs the application under Xvfb with a window manager.
target_compile_definitions(app_tst_shellwindow PRIVATE VARNESK_EXECUTABLE="$<TARGET_FILE:varnesk>"
  VARNESK_SCREENTOOL="$<TARGET_FILE:varnesk_screentool>")
add_dependencies(app_tst_shellwindow varnesk varnesk_screentool)
set_tests_properties(app.tst_shellwindow PROPERTIES LABELS window TIMEOUT 400)
# Applications in network namespaces of their own, each under its own Xvfb and openbox.
foreach(test roomswindow chatwindow notificationwindow systemthemewindow)
  target_compile_definitions(app_tst_${test} PRIVATE VARNESK_EXECUTABLE="$<TARGET_FILE:varnesk>"
    VARNESK_SCREENTOOL="$<TARGET_FILE:varnesk_screentool>")
  add_dependencies(app_tst_${test} varnesk varnesk_screentool)
  set_tests_properties(app.tst_${test} PROPERTIES LABELS window TIMEOUT 400)
endforeach()
# Drags files into the chat window as another program would.
add_executable(varnesk_dragsource ${CMAKE_CURRENT_LIST_DIR}/../support/tools/dragsource.cpp)
target_link_libraries(varnesk_dragsource PRIVATE varnesk_options Qt6::Gui)
target_compile_definitions(app_tst_chatwindow PRIVATE VARNESK_DRAGSOURCE="$<TARGET_FILE:varnesk_dragsource>")
add_dependencies(app_tst_chatwindow varnesk_dragsource)
# The screenshot overlay and the preview window in real windows of a session at scale 1.5.
target_link_libraries(app_tst_mediawindow PRIVATE varnesk_shell_harness)
set_tests_properties(app.tst_mediawindow PROPERTIES LABELS window TIMEOUT 240)
# The update check and installer from the settings page, in the application with its probe, in a
# mount namespace whose system certificate store holds the test authority only.
target_compile_definitions(app_tst_updatewindow PRIVATE VARNESK_APP_PROBE="$<TARGET_FILE:varnesk_app_probe>")
add_dependencies(app_tst_updatewindow varnesk_app_probe)
set_tests_properties(app.tst_updatewindow PROPERTIES LABELS window TIMEOUT 300)
# Stock buttons in a window, a popup and a dialog, for the test of the accessible press.
add_executable(varnesk_popupfixture ${CMAKE_CURRENT_LIST_DIR}/../support/tools/popupfixture.cpp)
target_link_libraries(varnesk_popupfixture PRIVATE varnesk_options Qt6::Quick)
# Window tests that find controls over AT-SPI as a screen reader does.
foreach(test accessiblepress accessibleshell accessiblejoin accessiblepaths keyboardpaths)
  target_compile_definitions(app_tst_${test} PRIVATE VARNESK_EXECUTABLE="$<TARGET_FILE:varnesk>"
    VARNESK_SCREENTOOL="$<TARGET_FILE:varnesk_screentool>"
    VARNESK_ATSPI_CLIENT="${PROJECT_SOURCE_DIR}/tests/support/tools/atspiclient.py")
  add_dependencies(app_tst_${test} varnesk varnesk_screentool)
  set_tests_properties(app.tst_${test} PROPERTIES LABELS window TIMEOUT 400)
endforeach()
target_compile_definitions(app_tst_accessiblepress PRIVATE VARNESK_POPUPFIXTURE="$<TARGET_FILE:varnesk_popupfixture>")
add_dependencies(app_tst_accessiblepress varnesk_popupfixture)
# Picking, sending and opening files, and the settings' folder picker, in the application with
# its probe.
target_compile_definitions(app_tst_chatpathswindow PRIVATE VARNESK_APP_PROBE="$<TARGET_FILE:varnesk_app_probe>")
add_dependencies(app_tst_chatpathswindow varnesk_app_probe)
set_tests_properties(app.tst_chatpathswindow PROPERTIES LABELS window TIMEOUT 300)
# The narrow-screen shell's window test runs the harness program under Xvfb with a window manager.
target_compile_definitions(app_tst_mobileshellwindow PRIVATE
  VARNESK_SHELL_HARNESS="$<TARGET_FILE:varnesk_shell_harness_app>"
  VARNESK_SCREENTOOL="$<TARGET_FILE:varnesk_screentool>")
add_dependencies(app_tst_mobileshellwindow varnesk_shell_harness_app varnesk_screentool)
set_tests_properties(app.tst_mobileshellwindow PROPERTIES LABELS window TIMEOUT 240)
# The install step lays out the program, its desktop entry and its icon.
add_test(NAME app.install COMMAND ${CMAKE_COMMAND} -DBUILD=${PROJECT_BINARY_DIR}
  -DPREFIX=${CMAKE_CURRENT_BINARY_DIR}/install-check -P ${CMAKE_CURRENT_LIST_DIR}/installcheck.cmake)
target_link_libraries(app_tst_systemthemewindow PRIVATE varnesk_test_dbus)
