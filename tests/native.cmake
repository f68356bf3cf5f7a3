# The converter's grammar natively on the Linux host, with the address and
# undefined-behaviour sanitizers that converter_grammar carries.
quenbrook_test(native_converter
  SOURCES native_converter_numbers.cpp native_converter_dates.cpp native_converter_grammar.cpp
          converter_scan_test.cpp converter_whole_numbers_test.cpp
  LIBS converter_grammar
  LABELS native)
