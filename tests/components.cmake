# Every listed operation's method-table position, from the generated vtables.
add_executable(vtable_positions vtable_positions.c)
target_link_libraries(vtable_positions PRIVATE components)
add_test(NAME ${QUENBROOK_TEST_PREFIX}vtable_positions COMMAND vtable_positions)
