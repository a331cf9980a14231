# Tests of qvisa's internal seams (the clock, the transport table), linked with the
# static qvisa, where they can reach them; one executable per source. They do not use
# the scripted-instrument fixture, which links the shared qvisa.
if(TARGET qvisa_static)
  file(GLOB _qvisa_internal_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/internal/*.cpp)
  foreach(src ${_qvisa_internal_tests})
    get_filename_component(name ${src} NAME_WE)
    set(target platform_internal_${name})
    add_executable(${target} ${src})
    target_link_libraries(${target} PRIVATE qvisa_static dvqv_test_headers GTest::gtest
                          GTest::gmock GTest::gtest_main)
    target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/internal
                               ${CMAKE_CURRENT_LIST_DIR})
    # The attribute table is checked against the installed header's list.
    target_compile_definitions(${target} PRIVATE
                               QVISA_TEST_VISA_HEADER="${PROJECT_SOURCE_DIR}/platform/qvisa/include/visa.h")
    # The VXI-11 cases reach the simulator's LAN front and RPC server in-process.
    if(TARGET qv4200sim)
      target_link_libraries(${target} PRIVATE qv4200sim)
      target_compile_definitions(${target} PRIVATE QVISA_TEST_HAVE_LAN_FRONT)
    endif()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300
                         WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endforeach()
endif()

# The VXI-11 tests reach the simulator's LAN front in-process, so they link the
# simulator too.
foreach(test platform_test_vxi11_transport platform_test_vxi11_device_ops
             platform_test_visa_discovery platform_test_visa_events)
  if(TARGET ${test} AND TARGET qv4200sim)
    target_link_libraries(${test} PRIVATE qv4200sim)
  endif()
endforeach()
