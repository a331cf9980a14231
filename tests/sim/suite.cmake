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
# Neighbours on one host with a real rpcbind, in a network and mount namespace of the
# test's own (the host's rpcbind is never touched); skipped where none can be made.
if(TARGET qv4200-sim)
  add_test(NAME sim.rpcbind_neighbour
           COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/rpcbind_neighbour.sh $<TARGET_FILE:qv4200-sim>)
  set_tests_properties(sim.rpcbind_neighbour PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77)
endif()
