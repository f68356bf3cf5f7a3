# libFuzzer targets on the Linux host (clang's -fsanitize=fuzzer with the
# address and undefined-behaviour sanitizers), each with a short bounded
# run as a test. New inputs go to a corpus in the build tree; the seeds in
# tests/corpus stay as they are.
set(fuzz_flags -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all)

# quenbrook_fuzz(<name> <seconds> SOURCES ... LIBS ... [SEEDS dir] [DICT file]):
# the fuzz target and, beside it, run_<name>: the target with all its
# arguments, for the seconds given as its one argument (<seconds> when none).
# The test runs that script as it is; scripts/fuzz runs it for longer.
function(quenbrook_fuzz name seconds)
  cmake_parse_arguments(F "" "SEEDS;DICT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  quenbrook_sees(${name} PRIVATE tests)
  target_compile_options(${name} PRIVATE ${fuzz_flags} -O1)
  target_link_options(${name} PRIVATE ${fuzz_flags})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  quenbrook_warnings(${name})
  set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus)
  file(MAKE_DIRECTORY ${corpus})
  set(arguments -max_len=4096 -timeout=10 -print_final_stats=1
                -artifact_prefix=${CMAKE_CURRENT_BINARY_DIR}/${name}-)
  if(F_DICT)
    list(APPEND arguments -dict=${F_DICT})
  endif()
  list(APPEND arguments ${corpus} ${F_SEEDS})
  list(JOIN arguments "\" \"" quoted)
  set(runner ${CMAKE_CURRENT_BINARY_DIR}/run_${name})
  file(GENERATE OUTPUT ${runner}
       CONTENT "#!/bin/sh\n# Made by tests/fuzz.cmake. Usage: run_${name} [seconds]\nexec \"$<TARGET_FILE:${name}>\" -max_total_time=\"\${1:-${seconds}}\" \"${quoted}\"\n"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                        WORLD_READ WORLD_EXECUTE)
  add_test(NAME ${QUENBROOK_TEST_PREFIX}${name} COMMAND ${runner})
  set_tests_properties(${QUENBROOK_TEST_PREFIX}${name} PROPERTIES LABELS fuzz)
endfunction()

quenbrook_fuzz(fuzz_converter 30
  SOURCES fuzz_converter.cpp
  LIBS converter_grammar_fuzz
  SEEDS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/converter/seeds
  DICT ${CMAKE_CURRENT_SOURCE_DIR}/corpus/converter/dict/grammar.dict)

# Get's text reading, compiled here with the fuzzer's coverage.
quenbrook_fuzz(fuzz_typed_text 15
  SOURCES fuzz_typed_text.cpp ${PROJECT_SOURCE_DIR}/core/portable/typed_text.cpp)
quenbrook_sees(fuzz_typed_text PRIVATE core/portable)
