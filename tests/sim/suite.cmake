# The simulator program as a user starts it: its fronts read by plain clients of our
# own writing in Python (sockets, a pseudo-terminal), its command line.
if(TARGET qv4200-sim)
  find_package(Python3 COMPONENTS Interpreter)
  if(Python3_Interpreter_FOUND)
    add_test(NAME sim.program_fronts
      COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/program_fronts.py
              $<TARGET_FILE:qv4200-sim>)
    # Its VXI-11 fronts register with a portmapper that a port-111 test may have started.
    set_tests_properties(sim.program_fronts PROPERTIES TIMEOUT 180 RESOURCE_LOCK port111)
  endif()
endif()
