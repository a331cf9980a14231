# LAN (VXI-11) tests. The transport's tests in tests/platform reach the simulator's LAN
# front in-process, so they link the simulator too.
if(TARGET platform_test_vxi11_transport AND TARGET qv4200sim)
  target_link_libraries(platform_test_vxi11_transport PRIVATE qv4200sim)
endif()
