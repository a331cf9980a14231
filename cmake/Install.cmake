# What `cmake --install` puts in place: the public header and the instrument's tables
# (and, when the driver is built with qvisa, qvisa's VISA headers in include/qvisa,
# where they never shadow a vendor's), the libraries, a pkg-config file dvQV4200.pc, a CMake package
# (find_package(dvQV4200)), the qv4200 tool and the qv4200-sim simulator with their
# manual pages and the tool's bash completion, the HTML documentation once built; and
# `cpack -G DEB` a Debian package.
include(CMakePackageConfigHelpers)

install(FILES ${PROJECT_SOURCE_DIR}/include/dvQV4200.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# The instrument's fixed facts as constexpr C++ tables, beside it:
# #include <dvQV4200/instrument_tables.h>.
install(FILES ${PROJECT_SOURCE_DIR}/include/dvQV4200/instrument_tables.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/dvQV4200)

set(_dvqv_targets dvQV4200 dvqv_visa)
if(NOT DVQV4200_VENDOR_VISA)
  list(APPEND _dvqv_targets qvisa)
  install(FILES
    ${PROJECT_SOURCE_DIR}/platform/qvisa/include/visa.h
    ${PROJECT_SOURCE_DIR}/platform/qvisa/include/visatype.h
    ${PROJECT_SOURCE_DIR}/platform/qvisa/include/qvisa_ext.h
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/qvisa)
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
  set(DVQV4200_PC_VISA_CFLAGS "-I\${includedir}/qvisa")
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

# The tool and the simulator (for the examples and the tool's --sim): each finds the
# driver and qvisa in the library directory beside its own, wherever the tree is put.
file(RELATIVE_PATH _libdir_from_bin ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
foreach(_program qv4200 qv4200-sim)
  if(TARGET ${_program})
    set_target_properties(${_program} PROPERTIES INSTALL_RPATH "$ORIGIN/${_libdir_from_bin}")
    install(TARGETS ${_program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

# Manual pages from the programs' own --help (help2man), one section for each subcommand
# of the tool, dated by the source (the last commit, else the configure time), installed
# compressed; and the tool's completion.
find_program(HELP2MAN help2man)
find_program(GZIP gzip)
if(HELP2MAN AND GZIP AND TARGET qv4200 AND TARGET qv4200-sim)
  set(_man ${CMAKE_BINARY_DIR}/man)
  execute_process(COMMAND git log -1 --format=%ct WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE _source_date OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
    RESULT_VARIABLE _git)
  if(NOT _git EQUAL 0 OR NOT _source_date MATCHES "^[0-9]+$")
    string(TIMESTAMP _source_date "%s" UTC)
  endif()
  set(_dated ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${_source_date})
  add_custom_command(OUTPUT ${_man}/subcommands.h2m
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_man}
    COMMAND ${CMAKE_COMMAND} -DTOOL=$<TARGET_FILE:qv4200> -DSIM=$<TARGET_FILE:qv4200-sim>
            -DOUTPUT=${_man}/subcommands.h2m -P ${PROJECT_SOURCE_DIR}/cmake/ManSubcommands.cmake
    DEPENDS qv4200 ${PROJECT_SOURCE_DIR}/cmake/ManSubcommands.cmake VERBATIM)
  add_custom_command(OUTPUT ${_man}/qv4200.1
    COMMAND ${_dated} QV4200_SIM=$<TARGET_FILE:qv4200-sim>
            ${HELP2MAN} --no-info --section=1
            "--name=control a QV4200 oscilloscope through the dvQV4200 driver"
            --include=${PROJECT_SOURCE_DIR}/tools/qv4200.h2m --include=${_man}/subcommands.h2m
            --output=${_man}/qv4200.1 $<TARGET_FILE:qv4200>
    DEPENDS qv4200 ${PROJECT_SOURCE_DIR}/tools/qv4200.h2m ${_man}/subcommands.h2m VERBATIM)
  add_custom_command(OUTPUT ${_man}/qv4200-sim.1
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_man}
    COMMAND ${_dated} ${HELP2MAN} --no-info --section=1 --no-discard-stderr
            --version-string=${PROJECT_VERSION}
            "--name=a simulated QV4200 oscilloscope on a pseudo-terminal and VXI-11"
            --output=${_man}/qv4200-sim.1 $<TARGET_FILE:qv4200-sim>
    DEPENDS qv4200-sim VERBATIM)
  # Debian's policy: manual pages compressed with gzip -9n (no name, no time inside).
  foreach(_page qv4200 qv4200-sim)
    add_custom_command(OUTPUT ${_man}/${_page}.1.gz
      COMMAND ${GZIP} -9nkf ${_man}/${_page}.1
      DEPENDS ${_man}/${_page}.1 VERBATIM)
  endforeach()
  add_custom_target(manpages ALL DEPENDS ${_man}/qv4200.1.gz ${_man}/qv4200-sim.1.gz)
  install(FILES ${_man}/qv4200.1.gz ${_man}/qv4200-sim.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/cmake/copyright
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/dvqv4200)
# The HTML documentation, when the docs target has built it (scripts/package does), beside
# the copyright in the package's documentation directory.
if(DVQV4200_DOCS_HTML)
  install(DIRECTORY ${DVQV4200_DOCS_HTML}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/dvqv4200/html
    OPTIONAL)
endif()
if(TARGET qv4200)
  install(FILES ${PROJECT_SOURCE_DIR}/tools/qv4200.bash-completion
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME qv4200)
endif()

# cpack -G DEB (scripts/package): the runtime dependencies come from the libraries the
# programs and plugins link (dpkg-shlibdeps); PLplot's cairo device is loaded by PLplot
# itself, so it is named here.
set(CPACK_PACKAGE_NAME dvqv4200)
set(CPACK_PACKAGE_VENDOR "dvQV4200")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "QV4200 oscilloscope driver, its VISA layer, the qv4200 tool and a simulator")
set(CPACK_PACKAGE_CONTACT "dvQV4200 developers <dvqv4200@localhost>")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The Python package qv4200 needs NumPy (its waveforms are arrays).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "plplot-driver-cairo, python3, python3-numpy")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "python3-h5py, bash-completion")
include(CPack)
