# What `cmake --install` puts where, by component:
#   runtime      the shared library (soname link included) and its message texts beside it
#   development  the public headers, the linker name, the CMake package, the pkg-config file
#   tools        the command-line program and the bundled example (see the top-level file)

set(KRMSSQL_INCLUDE_SUBDIR ${CMAKE_INSTALL_INCLUDEDIR}/KRCoreMSSQL)
set(KRMSSQL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/KRCoreMSSQL)

install(TARGETS KRCoreMSSQL EXPORT KRCoreMSSQLTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development)
# KRMSSQLInit(<folder of the library>) finds the texts there.
install(FILES ${KRMSSQL_RESOURCE_SOURCE} DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime)

# Public headers: every header under src/ but the ODBC implementation, which
# hosts never see (its headers pull in the driver manager's own). They keep
# their folders, as the umbrella header includes them by folder.
set(KRMSSQL_PRIVATE_HEADER_DIRS connection/odbc)
foreach(hdr ${KRMSSQL_HEADERS})
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/src ${hdr})
  set(private OFF)
  foreach(dir ${KRMSSQL_PRIVATE_HEADER_DIRS})
    string(FIND "${rel}" "${dir}/" pos)
    if(pos EQUAL 0)
      set(private ON)
    endif()
  endforeach()
  if(NOT private)
    get_filename_component(dir ${rel} DIRECTORY)
    install(FILES ${hdr} DESTINATION ${KRMSSQL_INCLUDE_SUBDIR}/${dir} COMPONENT development)
  endif()
endforeach()

# CMake package: find_package(KRCoreMSSQL CONFIG) gives KRCoreMSSQL::KRCoreMSSQL.
include(CMakePackageConfigHelpers)
install(EXPORT KRCoreMSSQLTargets NAMESPACE KRCoreMSSQL:: DESTINATION ${KRMSSQL_CMAKE_DIR}
  COMPONENT development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/KRCoreMSSQLConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/KRCoreMSSQLConfig.cmake INSTALL_DESTINATION ${KRMSSQL_CMAKE_DIR})
# One major version keeps its interface (class layouts, virtual-operation order).
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/KRCoreMSSQLConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/KRCoreMSSQLConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/KRCoreMSSQLConfigVersion.cmake
  DESTINATION ${KRMSSQL_CMAKE_DIR} COMPONENT development)

# pkg-config file. Its prefix is found from the file's own place, so the tree
# works wherever `cmake --install --prefix` or a package puts it.
set(KRMSSQL_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  message(FATAL_ERROR "CMAKE_INSTALL_LIBDIR and CMAKE_INSTALL_INCLUDEDIR must be relative to the prefix")
endif()
file(RELATIVE_PATH KRMSSQL_PC_TO_PREFIX /prefix/${KRMSSQL_PC_DIR} /prefix)
string(REGEX REPLACE "/$" "" KRMSSQL_PC_TO_PREFIX "${KRMSSQL_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/KRCoreMSSQL.pc.in ${CMAKE_CURRENT_BINARY_DIR}/KRCoreMSSQL.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/KRCoreMSSQL.pc DESTINATION ${KRMSSQL_PC_DIR}
  COMPONENT development)
