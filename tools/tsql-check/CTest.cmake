# The T-SQL grammar check of every statement the fake server received during
# the test run. The corpus is emptied before the first test that uses the fake
# and checked after the last one (CTest fixtures); the check's own tests show
# its rewrites and that statements SQL Server refuses fail it.
set(KRTEST_TSQL_DIR ${CMAKE_SOURCE_DIR}/tools/tsql-check)
set(KRTEST_TSQL_CORPUS ${CMAKE_BINARY_DIR}/tsql-corpus.sql)

add_test(NAME tsql_corpus_reset COMMAND ${CMAKE_COMMAND} -E rm -f ${KRTEST_TSQL_CORPUS})
set_tests_properties(tsql_corpus_reset PROPERTIES FIXTURES_SETUP tsql_corpus)

find_program(KRTEST_NODE node)
if(NOT KRTEST_NODE)
  message(WARNING "node not found: the T-SQL grammar check is not run (scripts/deps.sh installs it)")
  return()
endif()

add_test(NAME tsql_tools_install COMMAND ${CMAKE_SOURCE_DIR}/scripts/tools-deps.sh)
set_tests_properties(tsql_tools_install PROPERTIES FIXTURES_SETUP tsql_tools)

add_test(NAME tsql_check_selftest COMMAND ${KRTEST_NODE} --test test.js WORKING_DIRECTORY ${KRTEST_TSQL_DIR})
set_tests_properties(tsql_check_selftest PROPERTIES FIXTURES_REQUIRED tsql_tools)

add_test(NAME tsql_grammar_check COMMAND ${KRTEST_NODE} check.js --allow-empty ${KRTEST_TSQL_CORPUS}
  WORKING_DIRECTORY ${KRTEST_TSQL_DIR})
set_tests_properties(tsql_grammar_check PROPERTIES FIXTURES_CLEANUP tsql_corpus FIXTURES_REQUIRED tsql_tools)

# The check fails when it should: statements SQL Server refuses are reported.
add_test(NAME tsql_check_rejects_refused COMMAND ${KRTEST_NODE} check.js refused.sql WORKING_DIRECTORY ${KRTEST_TSQL_DIR})
set_tests_properties(tsql_check_rejects_refused PROPERTIES FIXTURES_REQUIRED tsql_tools
  PASS_REGULAR_EXPRESSION "\n0 passed, 4 failed\n")
