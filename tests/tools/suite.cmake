# The qv4200 tool end to end, against the bundled simulator.
if(TARGET qv4200 AND TARGET qv4200-sim)
  find_package(Python3 COMPONENTS Interpreter)
  if(Python3_Interpreter_FOUND)
    add_test(NAME tools.qv4200
      COMMAND ${Python3_EXECUTABLE} -m unittest -v test_qv4200
      WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR})
    set_tests_properties(tools.qv4200 PROPERTIES TIMEOUT 600
      ENVIRONMENT "QV4200=$<TARGET_FILE:qv4200>;QV4200_SIM=$<TARGET_FILE:qv4200-sim>")
  endif()
endif()
