# A build configured without the simulator (-DDVQV4200_BUILD_SIM=OFF) still has the
# command headers the shell completes: the tree is configured on its own here, only the
# test of the tool's table is built, and it runs there.
#   cmake -DSOURCE_DIR=... -DBINARY_DIR=... -DGENERATOR=... -DCXX=... -P without_sim.cmake
file(REMOVE_RECURSE "${BINARY_DIR}")
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${BINARY_DIR} -G ${GENERATOR}
          -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=Debug -DDVQV4200_BUILD_SIM=OFF
          -DDVQV4200_BUILD_BENCH=OFF
  RESULT_VARIABLE _configured OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
if(NOT _configured EQUAL 0)
  message(FATAL_ERROR "configuring without the simulator failed:\n${_out}")
endif()
if(EXISTS ${BINARY_DIR}/sim)
  message(FATAL_ERROR "the tree configured with DVQV4200_BUILD_SIM=OFF has a simulator")
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} --build ${BINARY_DIR} --target tools_test_scpi_headers -j 2
  RESULT_VARIABLE _built OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
if(NOT _built EQUAL 0)
  message(FATAL_ERROR "building the shell's headers without the simulator failed:\n${_out}")
endif()
execute_process(COMMAND ${BINARY_DIR}/tests/tools_test_scpi_headers
  RESULT_VARIABLE _passed OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
message("${_out}")
if(NOT _passed EQUAL 0)
  message(FATAL_ERROR "without the simulator, the shell's headers are not the data file's")
endif()
file(REMOVE_RECURSE "${BINARY_DIR}")
