# The owners and text helpers every part includes; the portable ones on
# every build, the host's with the sanitizers.
quenbrook_test(base_tests
  SOURCES base_quoting.cpp
  LIBS base)
if(NOT WIN32)
  target_compile_options(base_tests PRIVATE -fsanitize=address,undefined -fno-sanitize-recover=all)
  target_link_options(base_tests PRIVATE -fsanitize=address,undefined)
endif()
