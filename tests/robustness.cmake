# Every component call of every operation made to fail in turn, and texts
# and names values of every kind and size.
quenbrook_test(robustness_tests
  SOURCES robustness_fault_sweep.cpp robustness_input.cpp
  LIBS test_doubles)
