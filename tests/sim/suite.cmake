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
# The VXI-11 resource the program prints, read by PyVISA and opened through libqvisa.
# (Not in sanitized builds: Debian's interpreter cannot load a library built with the
# sanitizer runtime.)
find_program(DVQV4200_DEBIAN_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(DVQV4200_DEBIAN_PYTHON AND TARGET qvisa AND TARGET qv4200-sim AND NOT DVQV4200_SANITIZE)
  add_test(NAME sim.vxi11_resource
    COMMAND ${DVQV4200_DEBIAN_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/vxi11_resource.py
            $<TARGET_FILE:qvisa> $<TARGET_FILE:qv4200-sim>)
  set_tests_properties(sim.vxi11_resource PROPERTIES TIMEOUT 120)
endif()
