# Clients of the simulator that are not our test fixtures: the example program over
# both fronts of one simulated instrument, and pyvisa (a VISA we did not write) on the
# serial front.
# The example is added after the tests, so only its directory can be asked for here.
if(TARGET qv4200-sim AND EXISTS ${PROJECT_SOURCE_DIR}/examples/CMakeLists.txt)
  add_test(NAME external.example_on_both_links
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/example_on_both_links.sh
            $<TARGET_FILE:qv4200-sim> $<TARGET_FILE:quick_acquisition>)
  # Its VXI-11 front registers with a portmapper that a port-111 test may have started.
  set_tests_properties(external.example_on_both_links PROPERTIES TIMEOUT 180
                       RESOURCE_LOCK port111)
endif()

if(TARGET qv4200-sim)
  # Debian's interpreter, where python3-pyvisa and python3-pyvisa-py are installed.
  find_program(DVQV4200_SYSTEM_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
  if(NOT DVQV4200_SYSTEM_PYTHON)
    find_program(DVQV4200_SYSTEM_PYTHON NAMES python3)
  endif()
  if(DVQV4200_SYSTEM_PYTHON)
    add_test(NAME external.pyvisa_serial
      COMMAND ${DVQV4200_SYSTEM_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/pyvisa_serial.py
              $<TARGET_FILE:qv4200-sim>)
    set_tests_properties(external.pyvisa_serial PROPERTIES TIMEOUT 180 SKIP_RETURN_CODE 77)
  endif()
endif()
