# Static analysis of the portable code (the typed-text reader and the
# converter's grammar) with cppcheck, on the host: its warning, performance
# and portability checks, every finding a failure except the ones listed
# with their reasons in lint/cppcheck-suppressions.txt. The Windows code
# gets the compiler's warnings as errors instead (quenbrook_warnings).
# `cmake --build build/host --target lint` runs the same check by hand.
find_program(QUENBROOK_CPPCHECK cppcheck REQUIRED)
set(lint_command ${QUENBROOK_CPPCHECK} --quiet --std=c++20 --enable=warning,performance,portability
    --error-exitcode=1 --inline-suppr
    --suppressions-list=${CMAKE_CURRENT_SOURCE_DIR}/lint/cppcheck-suppressions.txt
    -I ${PROJECT_SOURCE_DIR}
    ${PROJECT_SOURCE_DIR}/core/portable ${PROJECT_SOURCE_DIR}/servers/converter/grammar)
add_custom_target(lint COMMAND ${lint_command} VERBATIM)
add_test(NAME ${QUENBROOK_TEST_PREFIX}lint COMMAND ${lint_command})
set_tests_properties(${QUENBROOK_TEST_PREFIX}lint PROPERTIES LABELS lint)
