# The precompiled header of these tests, built with the defines that varnesk_features brings.
add_library(varnesk_test_pch_features OBJECT ${CMAKE_CURRENT_LIST_DIR}/pch_features.cpp)
target_link_libraries(varnesk_test_pch_features PRIVATE varnesk_test_support varnesk_features)
target_precompile_headers(varnesk_test_pch_features PRIVATE <QtCore/QtCore> <QtTest/QtTest>
  <nlohmann/json.hpp>)
varnesk_add_test_dir(DIR ${CMAKE_CURRENT_LIST_DIR} LIBS varnesk_features
  PCH_FROM varnesk_test_pch_features)
