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
