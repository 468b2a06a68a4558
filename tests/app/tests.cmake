# The precompiled header of these tests, built with the defines that varnesk_app brings.
add_library(varnesk_test_pch_app OBJECT ${CMAKE_CURRENT_LIST_DIR}/pch_app.cpp)
target_link_libraries(varnesk_test_pch_app PRIVATE varnesk_test_support varnesk_app)
target_precompile_headers(varnesk_test_pch_app PRIVATE <QtCore/QtCore> <QtTest/QtTest>
  <nlohmann/json.hpp>)
varnesk_add_test_dir(DIR ${CMAKE_CURRENT_LIST_DIR} LIBS varnesk_app PCH_FROM varnesk_test_pch_app)
# The host test starts the built application.
target_compile_definitions(app_tst_linuxhost PRIVATE VARNESK_EXECUTABLE="$<TARGET_FILE:varnesk>")
add_dependencies(app_tst_linuxhost varnesk)
