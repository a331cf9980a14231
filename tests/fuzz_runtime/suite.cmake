# The run-time's libFuzzer target (configure with -DDVQV4200_FUZZ=ON and clang). The
# run-time's sources are built into it, so that the fuzzer sees their coverage. A short
# fixed-seed run is a test; longer runs: build-dir/tests/fuzz_runtime_scan -max_total_time=600
if(DVQV4200_FUZZ)
  file(GLOB _fuzz_runtime_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/platform/runtime/*.cpp)
  add_executable(fuzz_runtime_scan ${CMAKE_CURRENT_LIST_DIR}/fuzz_runtime_scan.cpp
                                   ${_fuzz_runtime_sources})
  target_include_directories(fuzz_runtime_scan PRIVATE ${PROJECT_SOURCE_DIR}/platform/runtime)
  target_compile_options(fuzz_runtime_scan PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(fuzz_runtime_scan PRIVATE -fsanitize=fuzzer,address,undefined)
  add_test(NAME fuzz_runtime_scan COMMAND fuzz_runtime_scan -runs=200000 -seed=1)
endif()
