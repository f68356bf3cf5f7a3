# The include rules hold at build time: each row is a layer's target, a
# header it may include and one against the direction of dependency. The
# probe, those two includes, is built as an object library with the layer
# target's own include path; the test builds it and passes only when the
# compiler reports the second header as not found (had the first one not
# been found, the compiler would have stopped at it and named it instead).
function(quenbrook_include_probe name layer allowed forbidden)
  if(NOT TARGET ${layer})
    return()
  endif()
  set(source ${CMAKE_CURRENT_BINARY_DIR}/include_probes/${name}.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "#include \"${allowed}\"\n#include \"${forbidden}\"\n")
  add_library(include_probe_${name} OBJECT EXCLUDE_FROM_ALL ${source})
  get_target_property(type ${layer} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_link_libraries(include_probe_${name} PRIVATE ${layer})
  else()
    target_include_directories(include_probe_${name} PRIVATE $<TARGET_PROPERTY:${layer},INCLUDE_DIRECTORIES>)
  endif()
  set(test ${QUENBROOK_TEST_PREFIX}include_rules.${name})
  add_test(NAME ${test} COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target include_probe_${name})
  string(REPLACE "." "\\." header "${forbidden}")
  # GCC, clang and MSVC each say it their own way. Serial: the probe is
  # built in this build tree, where no other build may run at the time.
  set_tests_properties(${test} PROPERTIES LABELS include_rules RUN_SERIAL TRUE
    PASS_REGULAR_EXPRESSION "${header}: No such file;'${header}' file not found;Cannot open include file: '${header}'")
endfunction()

#                       name                         layer             may include                           may not include
quenbrook_include_probe(base_sees_no_core            base              base/unique_any.h                     core/failure.h)
quenbrook_include_probe(core_sees_no_window          core              core/failure.h                        window/layout.h)
quenbrook_include_probe(core_sees_no_server          core              core/tester.h                         servers/common/server_kit.h)
quenbrook_include_probe(window_sees_no_tests         window            window/layout.h                       tests/support/helpers.h)
quenbrook_include_probe(window_sees_no_bench         window            window/layout.h                       bench/bench_support.h)
quenbrook_include_probe(cao_sees_no_core             cao_server        servers/cao/board.h                   core/failure.h)
quenbrook_include_probe(cao_sees_no_converter        cao_server        servers/common/server_kit.h           servers/converter/variant_bridge.h)
quenbrook_include_probe(converter_sees_no_cao        converter_server  servers/converter/grammar/value.h     servers/cao/options.h)
quenbrook_include_probe(grammar_sees_no_server_kit   converter_grammar servers/converter/grammar/value.h     servers/common/server_kit.h)
quenbrook_include_probe(grammar_sees_no_core         converter_grammar base/quoting.h                        core/portable/typed_text.h)
quenbrook_include_probe(portable_sees_no_core        core_portable     core/portable/typed_text.h            core/failure.h)
