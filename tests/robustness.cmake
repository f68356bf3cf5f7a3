# Every component call of every operation made to fail in turn, and texts
# and names values of every kind and size.
quenbrook_test(robustness_tests
  SOURCES robustness_fault_sweep.cpp robustness_input.cpp
  LIBS test_doubles)

# Many cycles through the real stand-in servers, watching private bytes.
quenbrook_test(soak_tests
  SOURCES robustness_soak.cpp
  LIBS test_doubles)
set_tests_properties(${QUENBROOK_TEST_PREFIX}soak_tests PROPERTIES RUN_SERIAL TRUE)

# Quenbrook.exe in its own process with its root class registered to
# files that cannot serve it, and ended from outside while a report is up.
quenbrook_test(program_robustness_tests
  SOURCES robustness_program.cpp
  LIBS app_driver components)
add_dependencies(program_robustness_tests Quenbrook)
set_tests_properties(${QUENBROOK_TEST_PREFIX}program_robustness_tests PROPERTIES RUN_SERIAL TRUE)

# The boundary fuzzer: hostile values into both stand-in servers (as
# registered in the project's prefix, created by class id) and, as a
# provider double's results, into the tool's operations. The test runs a
# fixed seed for a count that takes well under a minute; scripts/fuzz runs
# it for as long as asked. A run passes only when it reached its last line.
add_executable(fuzz_boundary fuzz_boundary.cpp support/hostile_generator.cpp)
target_include_directories(fuzz_boundary PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(fuzz_boundary PRIVATE test_doubles GTest::gtest)
quenbrook_warnings(fuzz_boundary)
add_test(NAME ${QUENBROOK_TEST_PREFIX}fuzz_boundary COMMAND fuzz_boundary --seed 19 --count 20000)
set_tests_properties(${QUENBROOK_TEST_PREFIX}fuzz_boundary PROPERTIES LABELS fuzz ENVIRONMENT OANOCACHE=1
                     PASS_REGULAR_EXPRESSION "fuzz_boundary: passed")
