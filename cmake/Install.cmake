# What `cmake --install` puts in place: the public header (and, when the driver is
# built with qvisa, qvisa's VISA headers), the libraries, a pkg-config file
# dvQV4200.pc and a CMake package (find_package(dvQV4200)).
include(CMakePackageConfigHelpers)

install(FILES ${PROJECT_SOURCE_DIR}/include/dvQV4200.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(_dvqv_targets dvQV4200 dvqv_visa)
if(NOT DVQV4200_VENDOR_VISA)
  list(APPEND _dvqv_targets qvisa)
  install(FILES
    ${PROJECT_SOURCE_DIR}/platform/visa/visa.h
    ${PROJECT_SOURCE_DIR}/platform/visa/visatype.h
    ${PROJECT_SOURCE_DIR}/platform/visa/qvisa_ext.h
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
endif()

# Installed libraries find each other next to themselves.
set_target_properties(dvQV4200 PROPERTIES INSTALL_RPATH "$ORIGIN")

install(TARGETS ${_dvqv_targets} EXPORT dvQV4200Targets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT dvQV4200Targets NAMESPACE dvQV4200:: FILE dvQV4200Targets.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/dvQV4200)

file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/dvQV4200Config.cmake.in [=[
@PACKAGE_INIT@
include(CMakeFindDependencyMacro)
find_dependency(Threads)
include("${CMAKE_CURRENT_LIST_DIR}/dvQV4200Targets.cmake")
check_required_components(dvQV4200)
]=])
configure_package_config_file(${CMAKE_CURRENT_BINARY_DIR}/dvQV4200Config.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/dvQV4200Config.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/dvQV4200)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/dvQV4200ConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/dvQV4200Config.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/dvQV4200ConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/dvQV4200)

# pkg-config: the driver's functions need only -ldvQV4200; -lqvisa is there for
# programs that also call VISA directly.
if(DVQV4200_VENDOR_VISA)
  set(DVQV4200_PC_VISA_LIBS "${DVQV4200_VISA_LIBRARY}")
  set(DVQV4200_PC_VISA_CFLAGS "-I${DVQV4200_VISA_INCLUDE_DIR}")
else()
  set(DVQV4200_PC_VISA_LIBS "-lqvisa")
  set(DVQV4200_PC_VISA_CFLAGS "")
endif()
if(DVQV4200_BUILD_STATIC)
  set(DVQV4200_PC_PRIVATE "-lstdc++ -lm -lpthread")
else()
  set(DVQV4200_PC_PRIVATE "")
endif()
# The prefix is found from the .pc file's own place, so that the installed tree can be
# moved (cmake --install --prefix chooses it after configuration).
string(REGEX MATCHALL "[^/]+" _pc_parts "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
set(DVQV4200_PC_PREFIX "\${pcfiledir}")
foreach(_part ${_pc_parts})
  string(APPEND DVQV4200_PC_PREFIX "/..")
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/cmake/dvQV4200.pc.in ${CMAKE_CURRENT_BINARY_DIR}/dvQV4200.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/dvQV4200.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
