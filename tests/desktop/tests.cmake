# The precompiled header of these tests, built with the defines that varnesk_desktop brings.
add_library(varnesk_test_pch_desktop OBJECT ${CMAKE_CURRENT_LIST_DIR}/pch_desktop.cpp)
target_link_libraries(varnesk_test_pch_desktop PRIVATE varnesk_test_support varnesk_desktop)
target_precompile_headers(varnesk_test_pch_desktop PRIVATE <QtCore/QtCore> <QtTest/QtTest>
  <nlohmann/json.hpp>)
varnesk_add_test_dir(DIR ${CMAKE_CURRENT_LIST_DIR} LIBS varnesk_desktop
  PCH_FROM varnesk_test_pch_desktop)
