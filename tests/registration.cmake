# Registration safety of the stand-in controller-access server, against the
# real registry of the project's Wine prefix. The tests put back every key
# they change; they run alone, since other tests rely on the registration.
quenbrook_windows_path(cao_dll_path $<TARGET_FILE:cao_server>)

quenbrook_test(registration_tests SOURCES registration_test.cpp LIBS core components advapi32)
add_dependencies(registration_tests cao_server)
target_compile_definitions(registration_tests PRIVATE "QUENBROOK_CAO_DLL=\"${cao_dll_path}\"")
set_tests_properties(${QUENBROOK_TEST_PREFIX}registration_tests PROPERTIES RUN_SERIAL TRUE)
