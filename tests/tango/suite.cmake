# qv4200-tango with PyTango (python3-tango) as the client, against the simulator on its
# serial and VXI-11 fronts: one ctest test per group, each starting its own simulators,
# servers and (for the lab's way) MariaDB and DataBaseds. The VXI-11 simulators answer
# the portmapper on ports of their own; nothing registers with the host's.
if(NOT TARGET qv4200-tango OR NOT TARGET qv4200-sim)
  return()
endif()
find_program(DVQV4200_SYSTEM_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT DVQV4200_SYSTEM_PYTHON)
  return()
endif()
execute_process(COMMAND ${DVQV4200_SYSTEM_PYTHON} -c "import tango, numpy"
                RESULT_VARIABLE _pytango OUTPUT_QUIET ERROR_QUIET)
if(NOT _pytango EQUAL 0)
  message(WARNING "python3-tango is missing: the TANGO device server is not tested")
  return()
endif()

set(_tango_environment
  "QV4200_TANGO=$<TARGET_FILE:qv4200-tango>"
  "QV4200_SIM=$<TARGET_FILE:qv4200-sim>"
  "PYTHONDONTWRITEBYTECODE=1")
if(TARGET qv4200)
  list(APPEND _tango_environment "QV4200=$<TARGET_FILE:qv4200>")
endif()
# In a sanitized build the server runs sanitized; its exit status (a leak report, an
# error) fails the test.

foreach(group TwoDevicesOneServer WaveformEvents LinkLost StaleAtStart WithoutFileDatabase
              LabDatabase)
  add_test(NAME tango.${group}
    COMMAND ${DVQV4200_SYSTEM_PYTHON} -m unittest -v test_tango.${group}
    WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR})
  set_tests_properties(tango.${group} PROPERTIES TIMEOUT 300 LABELS tango
                       ENVIRONMENT "${_tango_environment}")
endforeach()
