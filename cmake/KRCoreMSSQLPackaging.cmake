# Debian packages through CPack, one per install component:
#   libkrcoremssql1     runtime: the library and its message texts
#   libkrcoremssql-dev  development: headers, linker name, CMake package, pkg-config file
#   krmssql             tools: the command-line program and the bundled example
# Build them from a release tree with `cpack -G DEB` (run in the build folder).

set(CPACK_PACKAGE_NAME KRCoreMSSQL)
set(CPACK_PACKAGE_VENDOR "KRCoreMSSQL")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "SQL Server and Azure SQL back end of a database conversion application")
set(KRMSSQL_PACKAGE_CONTACT "KRCoreMSSQL maintainers" CACHE STRING
  "Maintainer field of the Debian packages (name <address>)")
set(CPACK_PACKAGE_CONTACT "${KRMSSQL_PACKAGE_CONTACT}")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_COMPONENTS_ALL runtime development)
if(TARGET krmssql)
  list(APPEND CPACK_COMPONENTS_ALL tools)
endif()
set(CPACK_COMPONENT_RUNTIME_DISPLAY_NAME "KRCoreMSSQL library")
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
  "SQL Server and Azure SQL back end of a database conversion and synchronisation application.\n\
The shared library a host application loads, and its message texts.")
set(CPACK_COMPONENT_DEVELOPMENT_DISPLAY_NAME "KRCoreMSSQL development files")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
  "Development files of the KRCoreMSSQL library.\n\
Public headers, the CMake package (find_package(KRCoreMSSQL)) and the pkg-config file.")
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS runtime)
set(CPACK_COMPONENT_TOOLS_DISPLAY_NAME "krmssql command-line program")
set(CPACK_COMPONENT_TOOLS_DESCRIPTION
  "Command-line host of the KRCoreMSSQL library.\n\
Settings files, connection strings, database lists, queries and the conversion report of an\n\
SQLite database, with a bundled example.")

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
# The libraries each file links (unixODBC's libodbc2, libuuid1, the C++
# runtime; libsodium and SQLite for the program) come from dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The program links this project's own library, which no installed package
# provides yet: dpkg-shlibdeps is pointed at the freshly built library in the
# build tree, and the program's package depends on the library's package of
# exactly this version (the component dependency below).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR})
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libkrcoremssql${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# The shlibs file and the ldconfig trigger for the soname.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# unixODBC's tools (odbcinst, isql) register and try drivers; FreeTDS's driver
# reaches SQL Server without Microsoft's.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_RECOMMENDS "unixodbc")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SUGGESTS "tdsodbc")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libkrcoremssql-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME krmssql)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION database)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SUGGESTS "tdsodbc")
set(CPACK_COMPONENT_TOOLS_DEPENDS runtime)

include(CPack)
