# Tests that need port 111, where VXI-11 clients ask the portmapper: each runs in a
# network namespace of its own (in_netns.sh), where the port is always free and nothing
# reaches the host's rpcbind or its networks; skipped only where no namespace can be made.
set(DVQV4200_LAN_NETNS bash ${CMAKE_CURRENT_LIST_DIR}/in_netns.sh)
if(TARGET qvisa AND TARGET qv4200sim)
  add_executable(lan_test_portmapper_open ${CMAKE_CURRENT_LIST_DIR}/test_portmapper_open.cpp)
  target_link_libraries(lan_test_portmapper_open PRIVATE qvisa qv4200sim dvqv_test_headers
                        GTest::gtest GTest::gtest_main)
  add_test(NAME lan.portmapper_open
           COMMAND ${DVQV4200_LAN_NETNS} $<TARGET_FILE:lan_test_portmapper_open>)
  set_tests_properties(lan.portmapper_open PROPERTIES TIMEOUT 60 SKIP_RETURN_CODE 77
                       SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
endif()
# Clients we did not write query the simulator program: Debian's lxi-tools and pyvisa
# with pyvisa-py, each through the simulator's own portmapper answer on port 111.
if(TARGET qv4200-sim)
  foreach(client lxi pyvisa)
    add_test(NAME lan.${client}
             COMMAND ${DVQV4200_LAN_NETNS} bash ${CMAKE_CURRENT_LIST_DIR}/run_client.sh
                     $<TARGET_FILE:qv4200-sim> ${client} ${CMAKE_CURRENT_LIST_DIR})
    set_tests_properties(lan.${client} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)
  endforeach()
endif()
# Registration with a real portmapper: an rpcbind of the test's own, in its namespace.
if(TARGET qv4200-sim)
  add_test(NAME lan.rpcbind_registration
           COMMAND ${DVQV4200_LAN_NETNS} bash ${CMAKE_CURRENT_LIST_DIR}/rpcbind_registration.sh
                   $<TARGET_FILE:qv4200-sim> ${CMAKE_CURRENT_LIST_DIR})
  set_tests_properties(lan.rpcbind_registration PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)
endif()
