# The Python package's tests (here, run with Debian's python3-pytest and
# python3-numpy), one ctest test per file, against this build's library and simulator.
# In a sanitized build the interpreter is started with the sanitizers' run-times
# preloaded, so that the driver is checked as Python drives it; Python's own
# allocations then go through malloc, where AddressSanitizer sees their bounds. libtirpc
# is preloaded too: AddressSanitizer wraps its XDR functions when it starts, and finds
# them only in a library that is already there (else a VXI-11 call jumps to null).
if(NOT TARGET dvQV4200 OR NOT TARGET qv4200-sim OR DVQV4200_BUILD_STATIC OR DVQV4200_VENDOR_VISA)
  return()
endif()
find_program(DVQV4200_SYSTEM_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT DVQV4200_SYSTEM_PYTHON)
  return()
endif()
execute_process(COMMAND ${DVQV4200_SYSTEM_PYTHON} -c "import numpy, pytest"
                RESULT_VARIABLE _python_modules OUTPUT_QUIET ERROR_QUIET)
if(NOT _python_modules EQUAL 0)
  message(WARNING "python3-numpy and python3-pytest are missing: the Python package is not tested")
  return()
endif()

set(_python_environment
  "QV4200_LIBRARY=$<TARGET_FILE:dvQV4200>"
  "QV4200_SIM=$<TARGET_FILE:qv4200-sim>"
  "PYTHONDONTWRITEBYTECODE=1")
if(DVQV4200_SANITIZE)
  set(_runtimes "")
  foreach(runtime libasan.so libubsan.so)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime}
                    OUTPUT_VARIABLE _path OUTPUT_STRIP_TRAILING_WHITESPACE)
    list(APPEND _runtimes ${_path})
  endforeach()
  find_library(DVQV4200_TIRPC_LIBRARY NAMES tirpc)
  if(DVQV4200_TIRPC_LIBRARY)
    list(APPEND _runtimes ${DVQV4200_TIRPC_LIBRARY})
  endif()
  list(JOIN _runtimes ":" _preload)
  # The interpreter keeps what it allocated until the process ends: no leak report.
  list(APPEND _python_environment "LD_PRELOAD=${_preload}" "PYTHONMALLOC=malloc"
       "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1")
else()
  # The installed package and its guide's commands (docs/python.md), against an installed tree.
  list(APPEND _python_environment "QV4200_BUILD_DIR=${CMAKE_BINARY_DIR}")
endif()

file(GLOB _python_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test_*.py)
foreach(test_file ${_python_tests})
  get_filename_component(name ${test_file} NAME_WE)
  add_test(NAME python.${name}
    COMMAND ${DVQV4200_SYSTEM_PYTHON} -m pytest -q -p no:cacheprovider ${test_file}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  # The simulators' VXI-11 fronts register with a portmapper that a port-111 test may
  # have started.
  set_tests_properties(python.${name} PROPERTIES TIMEOUT 600 ENVIRONMENT "${_python_environment}"
                       RESOURCE_LOCK port111)
endforeach()
