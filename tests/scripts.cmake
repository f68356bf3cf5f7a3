# The scripts' usage lines, exit codes and setup's install command, checked
# from the shell on the Linux host (once: the scripts serve all builds).
add_test(NAME ${QUENBROOK_TEST_PREFIX}scripts_usage COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/scripts_test.sh)
set_tests_properties(${QUENBROOK_TEST_PREFIX}scripts_usage PROPERTIES LABELS scripts)
