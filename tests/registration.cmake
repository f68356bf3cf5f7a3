# Registration of the stand-in controller-access server (class, ProgIDs,
# type library), against the real registry of the project's Wine prefix,
# and a multithreaded client of both registered stand-ins. The tests put
# back every key they change; they run alone, since other tests rely on the
# registration.
quenbrook_windows_path(cao_dll_path $<TARGET_FILE:cao_server>)
quenbrook_windows_path(register_tool_path $<TARGET_FILE:register_tool>)

quenbrook_test(registration_tests SOURCES registration_test.cpp LIBS core components advapi32)
add_dependencies(registration_tests cao_server converter_server register_tool)
target_compile_definitions(registration_tests PRIVATE "QUENBROOK_CAO_DLL=\"${cao_dll_path}\""
  "QUENBROOK_REGISTER_TOOL=\"${register_tool_path}\"")
set_tests_properties(${QUENBROOK_TEST_PREFIX}registration_tests PROPERTIES RUN_SERIAL TRUE)
