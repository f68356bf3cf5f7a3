# The README's VBScript example and the JScript one in tests/script, run by
# Wine's own cscript.exe of each bitness against the stand-ins as the test
# script registered them.
quenbrook_windows_path(source_dir ${PROJECT_SOURCE_DIR})
quenbrook_test(script_tests SOURCES script_test.cpp LIBS core)
add_dependencies(script_tests cao_server converter_server)
target_compile_definitions(script_tests PRIVATE
  "QUENBROOK_README=\"${source_dir}/README.md\""
  "QUENBROOK_JSCRIPT=\"${source_dir}/tests/script/stand_ins.js\"")
