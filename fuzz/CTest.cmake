# Fuzz targets as CTest tests: fuzz_build builds them with clang++ (a project
# of its own, fuzz/CMakeLists.txt), then each fuzz_<name> replays its committed
# regression inputs and fuzzes for KRMSSQL_FUZZ_SECONDS seconds (15 unless set
# at configure time), so the whole set stays within a few minutes.
option(KRMSSQL_FUZZ "Build and run the fuzz targets (needs clang++ with libFuzzer)" ON)
set(KRMSSQL_FUZZ_SECONDS 15 CACHE STRING "Seconds each fuzz target runs in the test suite")
find_program(KRMSSQL_CLANGXX NAMES clang++ clang++-14)
if(NOT KRMSSQL_FUZZ)
  return()
endif()
if(NOT KRMSSQL_CLANGXX)
  message(WARNING "clang++ not found: the fuzz targets are not run (scripts/deps.sh installs it)")
  return()
endif()

set(KRMSSQL_FUZZ_DIR ${CMAKE_BINARY_DIR}/fuzz)
add_test(NAME fuzz_build COMMAND ${CMAKE_SOURCE_DIR}/fuzz/build.sh ${KRMSSQL_FUZZ_DIR})
set_tests_properties(fuzz_build PROPERTIES FIXTURES_SETUP fuzz_targets
  ENVIRONMENT "KRMSSQL_FUZZ_CXX=${KRMSSQL_CLANGXX}" TIMEOUT 1200)

file(GLOB KRMSSQL_FUZZ_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/*_fuzz.cpp)
foreach(src ${KRMSSQL_FUZZ_SOURCES})
  get_filename_component(stem ${src} NAME_WE)
  string(REGEX REPLACE "_fuzz$" "" name ${stem})
  add_test(NAME fuzz_${name} COMMAND ${CMAKE_SOURCE_DIR}/fuzz/run.sh ${KRMSSQL_FUZZ_DIR} ${name} ${KRMSSQL_FUZZ_SECONDS})
  set_tests_properties(fuzz_${name} PROPERTIES FIXTURES_REQUIRED fuzz_targets TIMEOUT 300)
endforeach()
