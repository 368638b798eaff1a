# Source layout rules checked by scripts, and the check's own cases.
add_test(NAME layout_check COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/check_layout.sh ${CMAKE_SOURCE_DIR})
add_test(NAME layout_check_cases COMMAND bash ${CMAKE_SOURCE_DIR}/tests/layout/check_layout_test.sh)
