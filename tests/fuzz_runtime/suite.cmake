# The run-time's libFuzzer target: any reply through the driver's reply templates, any
# template against every kind of target. It needs clang (-fsanitize=fuzzer) whatever
# compiler builds the rest, so clang++ builds it directly from the run-time's sources,
# and a short fixed-seed run is a test. Without a clang that links libFuzzer it is
# skipped. Longer runs: build-dir/tests/fuzz_runtime/fuzz_runtime_scan -max_total_time=600
include(${PROJECT_SOURCE_DIR}/cmake/LibFuzzer.cmake)
set(_fuzz_runtime_dir ${CMAKE_BINARY_DIR}/tests/fuzz_runtime)
file(MAKE_DIRECTORY ${_fuzz_runtime_dir})

if(DVQV4200_LIBFUZZER_USABLE)
  file(GLOB _fuzz_runtime_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/platform/driver_runtime/*.cpp
       ${PROJECT_SOURCE_DIR}/platform/common/*.cpp)
  file(GLOB _fuzz_runtime_headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/platform/driver_runtime/*.h
       ${PROJECT_SOURCE_DIR}/platform/common/*.h)
  set(_exe ${_fuzz_runtime_dir}/fuzz_runtime_scan)
  add_custom_command(
    OUTPUT ${_exe}
    COMMAND ${DVQV4200_CLANGXX} -std=c++20 -g -O1 -fno-omit-frame-pointer -Wall -Wextra -Werror
            -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
            -I${PROJECT_SOURCE_DIR}/platform/driver_runtime -I${PROJECT_SOURCE_DIR}/platform/common
            ${CMAKE_CURRENT_LIST_DIR}/fuzz_runtime_scan.cpp ${_fuzz_runtime_sources} -o ${_exe}
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/fuzz_runtime_scan.cpp ${_fuzz_runtime_sources}
            ${_fuzz_runtime_headers}
    COMMENT "Building fuzz target fuzz_runtime_scan with clang"
    VERBATIM)
  add_custom_target(fuzz_runtime_scan ALL DEPENDS ${_exe})
  # Bounded: at most 10 s or the number of runs, whichever comes first.
  add_test(NAME fuzz.fuzz_runtime_scan
           COMMAND ${_exe} -max_total_time=10 -runs=500000 -seed=1
                   -artifact_prefix=${_fuzz_runtime_dir}/ -print_final_stats=1
           WORKING_DIRECTORY ${_fuzz_runtime_dir})
  set_tests_properties(fuzz.fuzz_runtime_scan PROPERTIES TIMEOUT 120 LABELS fuzz)
endif()
