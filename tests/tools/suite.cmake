# The qv4200 tool: its parser of quantities against the shared table (C++), and the
# tool end to end as a user types it, read back with independent readers (Python's csv
# and json, NumPy, h5py, file(1)).
if(TARGET qv4200_core)
  add_executable(tools_test_quantity ${CMAKE_CURRENT_LIST_DIR}/test_quantity.cpp)
  target_link_libraries(tools_test_quantity PRIVATE qv4200_core GTest::gtest GTest::gtest_main)
  target_compile_definitions(tools_test_quantity PRIVATE
    QV4200_QUANTITIES_TSV="${PROJECT_SOURCE_DIR}/tests/data/quantities.tsv")
  gtest_discover_tests(tools_test_quantity DISCOVERY_TIMEOUT 60)
endif()

# The command headers the shell completes: the tool's table is its data file in every
# build; where the simulator is built, the file is its command table's headers; and a
# build without the simulator still has them (configured and built here on its own).
if(TARGET qv4200_scpi_headers)
  add_executable(tools_test_scpi_headers ${CMAKE_CURRENT_LIST_DIR}/test_scpi_headers.cpp)
  target_link_libraries(tools_test_scpi_headers PRIVATE qv4200_scpi_headers GTest::gtest
    GTest::gtest_main)
  target_compile_definitions(tools_test_scpi_headers PRIVATE
    QV4200_SCPI_HEADERS_TXT="${PROJECT_SOURCE_DIR}/data/scpi_headers.txt")
  gtest_discover_tests(tools_test_scpi_headers DISCOVERY_TIMEOUT 60)
  if(TARGET qv4200sim)
    add_executable(tools_test_scpi_headers_sim ${CMAKE_CURRENT_LIST_DIR}/test_scpi_headers_sim.cpp)
    target_link_libraries(tools_test_scpi_headers_sim PRIVATE qv4200sim GTest::gtest
      GTest::gtest_main)
    target_compile_definitions(tools_test_scpi_headers_sim PRIVATE
      QV4200_SCPI_HEADERS_TXT="${PROJECT_SOURCE_DIR}/data/scpi_headers.txt")
    gtest_discover_tests(tools_test_scpi_headers_sim DISCOVERY_TIMEOUT 60)
  endif()
  add_test(NAME tools.scpi_headers_without_sim
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
            -DBINARY_DIR=${CMAKE_CURRENT_BINARY_DIR}/without_sim
            -DGENERATOR=${CMAKE_GENERATOR} -DCXX=${CMAKE_CXX_COMPILER}
            -P ${CMAKE_CURRENT_LIST_DIR}/without_sim.cmake)
  set_tests_properties(tools.scpi_headers_without_sim PROPERTIES TIMEOUT 600)
endif()

if(TARGET qv4200_acquire)
  add_executable(tools_test_record ${CMAKE_CURRENT_LIST_DIR}/test_record.cpp)
  target_link_libraries(tools_test_record PRIVATE qv4200_acquire GTest::gtest GTest::gtest_main)
  gtest_discover_tests(tools_test_record DISCOVERY_TIMEOUT 60)
endif()

if(TARGET qv4200 AND TARGET qv4200-sim)
  # Debian's interpreter, where python3-numpy and python3-h5py are installed.
  find_program(DVQV4200_SYSTEM_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
  if(DVQV4200_SYSTEM_PYTHON)
    add_test(NAME tools.qv4200
      COMMAND ${DVQV4200_SYSTEM_PYTHON} -m unittest -v test_qv4200
      WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR})
    set_tests_properties(tools.qv4200 PROPERTIES TIMEOUT 600
      ENVIRONMENT "QV4200=$<TARGET_FILE:qv4200>;QV4200_SIM=$<TARGET_FILE:qv4200-sim>;QV4200_QUANTITIES=${PROJECT_SOURCE_DIR}/tests/data/quantities.tsv")
    # The shared table of acquisition situations, on every front.
    add_test(NAME tools.acquisitions
      COMMAND ${DVQV4200_SYSTEM_PYTHON} -m unittest -v test_acquisitions
      WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR})
    set_tests_properties(tools.acquisitions PROPERTIES TIMEOUT 600
      ENVIRONMENT "QV4200=$<TARGET_FILE:qv4200>;QV4200_SIM=$<TARGET_FILE:qv4200-sim>;QV4200_ACQUISITIONS=${PROJECT_SOURCE_DIR}/tests/data/acquisitions.tsv")
    # How runs end (signals, closed pipes, limits) and what the tool's words and rules
    # are, in files of their own.
    foreach(_suite signals vocabulary reach readme)
      add_test(NAME tools.${_suite}
        COMMAND ${DVQV4200_SYSTEM_PYTHON} -m unittest -v test_${_suite}
        WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR})
      set_tests_properties(tools.${_suite} PROPERTIES TIMEOUT 600
        ENVIRONMENT "QV4200=$<TARGET_FILE:qv4200>;QV4200_SIM=$<TARGET_FILE:qv4200-sim>;QV4200_QUANTITIES=${PROJECT_SOURCE_DIR}/tests/data/quantities.tsv")
    endforeach()
  endif()
endif()
