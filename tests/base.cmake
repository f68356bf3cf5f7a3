# The owners and text helpers every part includes: the portable ones on
# every build, the host's with the sanitizers; the structural check of a
# VARIANT and the count of an array's elements on each bitness's
# automation runtime.
set(base_test_sources base_quoting.cpp)
if(WIN32)
  list(APPEND base_test_sources base_variant_check_test.cpp)
endif()
quenbrook_test(base_tests
  SOURCES ${base_test_sources}
  LIBS base)
if(NOT WIN32)
  target_compile_options(base_tests PRIVATE -fsanitize=address,undefined -fno-sanitize-recover=all)
  target_link_options(base_tests PRIVATE -fsanitize=address,undefined)
endif()
