# The public header compiled as strict C99 and linked against the driver with C
# linkage (the GoogleTest suites only ever see it from C++).
if(TARGET dvQV4200)
  add_executable(driver_c_header_check ${CMAKE_CURRENT_LIST_DIR}/c_header_check.c)
  set_target_properties(driver_c_header_check PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON
                                                         C_EXTENSIONS OFF)
  target_compile_options(driver_c_header_check PRIVATE -Wall -Wextra -Werror -pedantic)
  target_link_libraries(driver_c_header_check PRIVATE dvQV4200)
  add_test(NAME driver_c_header_check COMMAND driver_c_header_check)
endif()

# The slow LAN peer of the call-deadline tests is the hand-written VXI-11 server of
# qvisa's own time tests.
if(TARGET driver_test_call_deadline AND TARGET dvqv_vxi11_rpc)
  target_include_directories(driver_test_call_deadline PRIVATE
                             ${CMAKE_CURRENT_LIST_DIR}/../platform/internal)
  target_link_libraries(driver_test_call_deadline PRIVATE dvqv_vxi11_rpc)
endif()
