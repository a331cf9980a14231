# qvisa as a VISA that programs written for any VISA load: the exported set, the
# header's numbers against PyVISA's, and PyVISA's ctypes backend on libqvisa.
if(TARGET qvisa AND NOT DVQV4200_SANITIZE)
  add_test(NAME visa_api.exports
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/check_exports.sh $<TARGET_FILE:qvisa>
            ${CMAKE_CURRENT_LIST_DIR}/qvisa_exports.txt ${PROJECT_SOURCE_DIR}/platform/qvisa/include)
endif()
find_program(DVQV4200_DEBIAN_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(DVQV4200_DEBIAN_PYTHON)
  add_test(NAME visa_api.constants
    COMMAND ${DVQV4200_DEBIAN_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/check_constants.py
            ${PROJECT_SOURCE_DIR}/platform/qvisa/include)
  set_tests_properties(visa_api.constants PROPERTIES SKIP_RETURN_CODE 77)
  # No C++ exception can cross the C interface: every export runs behind the boundary.
  add_test(NAME visa_api.boundary
    COMMAND ${DVQV4200_DEBIAN_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/check_boundary.py
            ${PROJECT_SOURCE_DIR}/platform/qvisa/src ${CMAKE_CURRENT_LIST_DIR}/qvisa_exports.txt)
endif()

# PyVISA's ctypes backend on libqvisa, and pyvisa-py beside it, against the simulator.
# (Not in sanitized builds: Debian's interpreter cannot load a library built with the
# sanitizer runtime.) Port 111 is taken when it can be, for pyvisa-py's VXI-11.
if(DVQV4200_DEBIAN_PYTHON AND TARGET qvisa AND TARGET qv4200-sim AND NOT DVQV4200_SANITIZE)
  add_test(NAME visa_api.pyvisa_on_qvisa
    COMMAND ${DVQV4200_DEBIAN_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/pyvisa_on_qvisa.py
            $<TARGET_FILE:qvisa> $<TARGET_FILE:qv4200-sim>)
  set_tests_properties(visa_api.pyvisa_on_qvisa PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 180
                       RESOURCE_LOCK port111)
endif()

# PyVISA's own instrument-assisted suite against an echo instrument of ours, on VXI-11
# (with service requests) and a raw socket, through libqvisa. It takes ports 111 and
# 5025 of 127.0.0.1, as the suite names them.
if(TARGET qv4200sim)
  add_executable(visa_api_echo_instrument ${CMAKE_CURRENT_LIST_DIR}/echo_instrument.cpp)
  target_link_libraries(visa_api_echo_instrument PRIVATE qv4200sim)
endif()
if(DVQV4200_DEBIAN_PYTHON AND TARGET qvisa AND TARGET visa_api_echo_instrument
   AND NOT DVQV4200_SANITIZE)
  # In a network namespace of its own: the suite wants ports 111 and 5025, which it can
  # always have there, and nothing it does reaches the host's portmapper.
  add_test(NAME visa_api.pyvisa_suite
    COMMAND bash ${PROJECT_SOURCE_DIR}/tests/lan/in_netns.sh
            ${DVQV4200_DEBIAN_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/pyvisa_suite.py
            $<TARGET_FILE:qvisa> $<TARGET_FILE:visa_api_echo_instrument>)
  set_tests_properties(visa_api.pyvisa_suite PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600)
endif()
