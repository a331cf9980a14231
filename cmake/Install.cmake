# Installed: the public header (and, with qvisa, its VISA headers), the libraries, a
# pkg-config file and a CMake package.
install(FILES ${PROJECT_SOURCE_DIR}/include/dvQV4200.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
