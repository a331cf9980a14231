# A smoke run of scripts/bench on this build (each row once, small counts), so that the
# benchmark cannot rot; it checks that every row ran and printed, never a figure. Only
# where the benchmark's programs are built (bench/ is added after tests/, so this goes
# by the options): the benchmarks on, a shared driver on qvisa, the simulator, the tool.
find_program(DVQV4200_BENCH_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(DVQV4200_BUILD_BENCH AND DVQV4200_BUILD_SIM AND DVQV4200_BUILD_TOOLS AND DVQV4200_BENCH_PYTHON
   AND NOT DVQV4200_BUILD_STATIC AND NOT DVQV4200_VENDOR_VISA)
  add_test(NAME bench.smoke
           COMMAND ${DVQV4200_BENCH_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/bench_smoke.py
                   ${CMAKE_BINARY_DIR} ${CMAKE_CURRENT_BINARY_DIR}/bench-smoke.md)
  set_tests_properties(bench.smoke PROPERTIES TIMEOUT 600 RUN_SERIAL TRUE)
endif()

# The bench's grading: made-up figures against each row's goal, and the probes that
# count messages and crossed replies against a simulator of their own.
if(DVQV4200_BENCH_PYTHON)
  add_test(NAME bench.grading
           COMMAND ${DVQV4200_BENCH_PYTHON} -m pytest -q -p no:cacheprovider
                   ${CMAKE_CURRENT_LIST_DIR}/test_grading.py)
  set_tests_properties(bench.grading PROPERTIES TIMEOUT 120
                       ENVIRONMENT "QV4200_BENCH_BUILD=${CMAKE_BINARY_DIR};QVISA_LAN_DISCOVERY=off")
endif()
