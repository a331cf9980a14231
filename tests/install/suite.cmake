# The installed package as an application sees it: the header, pkg-config, the CMake
# package and the exported symbols. (Not in sanitized builds: an application built
# without the sanitizer runtime cannot load a library built with it.)
if(NOT DVQV4200_SANITIZE AND NOT DVQV4200_VENDOR_VISA AND NOT DVQV4200_BUILD_STATIC)
  add_test(NAME install.exports
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/check_exports.sh $<TARGET_FILE:dvQV4200>
            ${PROJECT_SOURCE_DIR}/include/dvQV4200.h)
  add_test(NAME install.pkgconfig_c_program
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/check_install.sh ${CMAKE_BINARY_DIR}
            ${CMAKE_CURRENT_LIST_DIR})
  set_tests_properties(install.pkgconfig_c_program PROPERTIES TIMEOUT 120)
  add_test(NAME install.vendor_visa_build
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/check_vendor_visa.sh ${PROJECT_SOURCE_DIR}
            $<TARGET_FILE:qvisa> ${CMAKE_CURRENT_LIST_DIR})
  set_tests_properties(install.vendor_visa_build PROPERTIES TIMEOUT 300)
  if(TARGET qv4200)
    add_test(NAME install.tool
      COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/check_tool_install.sh ${CMAKE_BINARY_DIR})
    set_tests_properties(install.tool PROPERTIES TIMEOUT 120)
  endif()
endif()

# The tool and the TANGO server are applications of the public headers: the driver's
# own directory is on neither's include path (its instrument tables are public).
foreach(_application qv4200_core qv4200 qv4200-tango)
  if(TARGET ${_application})
    add_test(NAME install.public_headers_only.${_application}
      COMMAND ${CMAKE_COMMAND}
              "-DDIRS=$<JOIN:$<TARGET_PROPERTY:${_application},INCLUDE_DIRECTORIES>,|>|$<JOIN:$<TARGET_PROPERTY:${_application},COMPILE_OPTIONS>,|>"
              -DFORBIDDEN=${PROJECT_SOURCE_DIR}/driver
              -P ${CMAKE_CURRENT_LIST_DIR}/check_include_paths.cmake)
  endif()
endforeach()
