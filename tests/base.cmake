# The structural check of a VARIANT and the count of an array's elements,
# on this bitness's automation runtime.
quenbrook_test(base_tests SOURCES base_variant_check_test.cpp LIBS base)
