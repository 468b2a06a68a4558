add_library(varnesk_lan_fixture STATIC ${CMAKE_CURRENT_LIST_DIR}/lanfixture.cpp ${CMAKE_CURRENT_LIST_DIR}/lanfixture.h)
target_link_libraries(varnesk_lan_fixture PUBLIC varnesk_test_support varnesk_providers)
varnesk_add_test_dir(DIR ${CMAKE_CURRENT_LIST_DIR} LIBS varnesk_providers varnesk_lan_fixture)

# The main road seen from outside: curl against a receiver process on 127.0.0.1.
find_program(VARNESK_CURL curl)
if(VARNESK_CURL)
  add_test(NAME providers.lan_curl
           COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/lan_curl.sh $<TARGET_FILE:bench_receive>)
  set_tests_properties(providers.lan_curl PROPERTIES TIMEOUT 120)
endif()

# One device on the real providers, driven over its standard input by tests that run devices in
# network namespaces.
add_executable(varnesk_roomdevice ${CMAKE_CURRENT_LIST_DIR}/../support/tools/roomdevice.cpp)
target_link_libraries(varnesk_roomdevice PRIVATE varnesk_providers)

# Two devices of the program above in network namespaces, end to end.
target_compile_definitions(providers_tst_roomsendtoend PRIVATE VARNESK_ROOMDEVICE="$<TARGET_FILE:varnesk_roomdevice>")
add_dependencies(providers_tst_roomsendtoend varnesk_roomdevice)
set_tests_properties(providers.tst_roomsendtoend PROPERTIES LABELS netns TIMEOUT 600)

# The owner through a minute of hostile load, in network namespaces; scripts/test runs it on its
# own after the suite, so that its bounds meet the load it makes and not the suite's.
set_tests_properties(providers.tst_roomsoak PROPERTIES LABELS "netns;soak" TIMEOUT 600)

# The server beside the single-instance guard, on the protocol's own ports in a namespace of its own.
# The guard's layer brings Gui, which the layer's precompiled header was made without.
target_link_libraries(providers_tst_serverport PRIVATE varnesk_desktop)
set_target_properties(providers_tst_serverport PROPERTIES DISABLE_PRECOMPILE_HEADERS ON)
set_tests_properties(providers.tst_serverport PROPERTIES LABELS netns)
