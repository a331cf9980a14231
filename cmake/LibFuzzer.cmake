# Whether a clang++ that links libFuzzer is at hand. The fuzz targets need clang
# (-fsanitize=fuzzer) whatever compiler builds the rest, so they are built by clang++
# directly; the probe runs once per configuration and its answer is shared.
include_guard(GLOBAL)
find_program(DVQV4200_CLANGXX NAMES clang++-14 clang++ DOC "clang++ for the libFuzzer targets")

set(DVQV4200_LIBFUZZER_USABLE FALSE)
if(DVQV4200_CLANGXX)
  set(_probe_dir ${CMAKE_BINARY_DIR}/libfuzzer-probe)
  file(MAKE_DIRECTORY ${_probe_dir})
  file(WRITE ${_probe_dir}/probe.cpp
       "#include <cstddef>\n#include <cstdint>\n"
       "extern \"C\" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }\n")
  execute_process(
    COMMAND ${DVQV4200_CLANGXX} -std=c++20 -fsanitize=fuzzer,address ${_probe_dir}/probe.cpp
            -o ${_probe_dir}/probe
    RESULT_VARIABLE _probe_result OUTPUT_QUIET ERROR_QUIET)
  if(_probe_result EQUAL 0)
    set(DVQV4200_LIBFUZZER_USABLE TRUE)
  endif()
endif()
if(NOT DVQV4200_LIBFUZZER_USABLE AND DVQV4200_FUZZ)
  message(FATAL_ERROR "DVQV4200_FUZZ needs a clang++ that links libFuzzer (clang, libclang-rt-dev)")
endif()
