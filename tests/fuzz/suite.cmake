# libFuzzer targets for the record decoder and for the block read with everything that
# consumes a block. They need clang (-fsanitize=fuzzer), whatever compiler builds the
# rest, so they are built by clang++ directly, from the sources, and each runs for a
# few seconds as a test. Without a clang that links libFuzzer they are skipped.
include(${PROJECT_SOURCE_DIR}/cmake/LibFuzzer.cmake)
set(_fuzz_dir ${CMAKE_BINARY_DIR}/tests/fuzz)
file(MAKE_DIRECTORY ${_fuzz_dir})
if(NOT DVQV4200_LIBFUZZER_USABLE OR DVQV4200_VENDOR_VISA)
  message(STATUS "Fuzz targets skipped: no clang++ that links libFuzzer")
  return()
endif()
message(STATUS "Fuzz targets built with ${DVQV4200_CLANGXX}")

file(GLOB _fuzz_runtime CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/platform/driver_runtime/*.cpp
     ${PROJECT_SOURCE_DIR}/platform/common/*.cpp)
file(GLOB _fuzz_driver CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/driver/*.cpp)
file(GLOB _fuzz_headers CONFIGURE_DEPENDS
     ${PROJECT_SOURCE_DIR}/platform/driver_runtime/*.h ${PROJECT_SOURCE_DIR}/platform/common/*.h ${PROJECT_SOURCE_DIR}/platform/qvisa/src/*.h ${PROJECT_SOURCE_DIR}/platform/qvisa/include/*.h
     ${PROJECT_SOURCE_DIR}/driver/*.h ${PROJECT_SOURCE_DIR}/include/*.h
     ${CMAKE_CURRENT_LIST_DIR}/*.h)
set(_fuzz_flags -std=c++20 -g -O1 -fno-omit-frame-pointer
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
    -I${PROJECT_SOURCE_DIR}/driver -I${PROJECT_SOURCE_DIR}/include
    -I${PROJECT_SOURCE_DIR}/platform/qvisa/include -I${PROJECT_SOURCE_DIR}/platform/qvisa/src -I${PROJECT_SOURCE_DIR}/platform/driver_runtime -I${PROJECT_SOURCE_DIR}/platform/common)

# name: the target; the sources after it are compiled into it with the run-time.
function(dvqv_add_fuzz_target name)
  set(_exe ${_fuzz_dir}/${name})
  add_custom_command(
    OUTPUT ${_exe}
    COMMAND ${DVQV4200_CLANGXX} ${_fuzz_flags} ${ARGN} ${_fuzz_runtime} -o ${_exe}
    DEPENDS ${ARGN} ${_fuzz_runtime} ${_fuzz_headers}
    COMMENT "Building fuzz target ${name} with clang"
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS ${_exe})
  # A short bounded run: at most 10 s, or the number of runs, whichever comes first.
  add_test(NAME fuzz.${name}
           COMMAND ${_exe} -max_total_time=10 -runs=500000 -seed=1
                   -dict=${CMAKE_CURRENT_LIST_DIR}/${name}.dict -artifact_prefix=${_fuzz_dir}/
                   -print_final_stats=1
           WORKING_DIRECTORY ${_fuzz_dir})
  set_tests_properties(fuzz.${name} PROPERTIES TIMEOUT 120 LABELS fuzz)
endfunction()

# The decoder needs only its own source; the transfer target takes the whole driver over
# a VISA whose instrument answers with the fuzz input.
dvqv_add_fuzz_target(fuzz_record ${CMAKE_CURRENT_LIST_DIR}/fuzz_record.cpp
                     ${PROJECT_SOURCE_DIR}/driver/record.cpp)
dvqv_add_fuzz_target(fuzz_transfer ${CMAKE_CURRENT_LIST_DIR}/fuzz_transfer.cpp
                     ${CMAKE_CURRENT_LIST_DIR}/fake_visa.cpp ${_fuzz_driver})

# The RPC reply decoding of the VXI-11 link and of LAN discovery's portmapper answers,
# with the parts of qvisa they need and the
# XDR routines of the VXI-11 protocol (built by the project's compiler: C, no sanitizer
# of its own).
if(TARGET dvqv_vxi11_rpc)
  set(_rpc_exe ${_fuzz_dir}/fuzz_rpc_reply)
  set(_rpc_sources ${CMAKE_CURRENT_LIST_DIR}/fuzz_rpc_reply.cpp)
  foreach(part rpc_channel discovery cause deadline wakeup tcp status)
    list(APPEND _rpc_sources ${PROJECT_SOURCE_DIR}/platform/qvisa/src/${part}.cpp)
  endforeach()
  add_custom_command(
    OUTPUT ${_rpc_exe}
    COMMAND ${DVQV4200_CLANGXX} ${_fuzz_flags} -DQVISA_BUILDING
            -I${CMAKE_BINARY_DIR}/platform/vxi11_rpc/gen -isystem /usr/include/tirpc ${_rpc_sources}
            $<TARGET_FILE:dvqv_vxi11_rpc> -ltirpc -o ${_rpc_exe}
    DEPENDS ${_rpc_sources} ${_fuzz_headers} dvqv_vxi11_rpc
    COMMENT "Building fuzz target fuzz_rpc_reply with clang"
    VERBATIM)
  add_custom_target(fuzz_rpc_reply ALL DEPENDS ${_rpc_exe})
  add_test(NAME fuzz.fuzz_rpc_reply
           COMMAND ${_rpc_exe} -max_total_time=10 -runs=500000 -seed=1
                   -dict=${CMAKE_CURRENT_LIST_DIR}/fuzz_rpc_reply.dict
                   -artifact_prefix=${_fuzz_dir}/ -print_final_stats=1
           WORKING_DIRECTORY ${_fuzz_dir})
  set_tests_properties(fuzz.fuzz_rpc_reply PROPERTIES TIMEOUT 120 LABELS fuzz)
endif()
