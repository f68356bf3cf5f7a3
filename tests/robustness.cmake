# Every component call of every operation made to fail in turn.
quenbrook_test(fault_sweep_tests
  SOURCES robustness_fault_sweep.cpp
  LIBS test_doubles)
