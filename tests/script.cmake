# The README's VBScript example and the JScript one in tests/script, run by
# Wine's own cscript.exe of each bitness against the stand-ins as the test
# script registered them.
if(CMAKE_HOST_UNIX)
  set(source_root "Z:${PROJECT_SOURCE_DIR}")  # Wine's drive for the Unix root
else()
  set(source_root "${PROJECT_SOURCE_DIR}")
endif()

quenbrook_test(script_tests SOURCES script_test.cpp LIBS core)
add_dependencies(script_tests cao_server converter_server)
target_compile_definitions(script_tests PRIVATE
  "QUENBROOK_README=\"${source_root}/README.md\""
  "QUENBROOK_JSCRIPT=\"${source_root}/tests/script/stand_ins.js\"")
