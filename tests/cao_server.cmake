# The stand-in controller-access server on its own: the built DLL loaded
# directly, its class registered in the test process, no registry. The
# server kit's class factory is tried in both servers' DLLs here.
quenbrook_windows_path(cao_dll_path $<TARGET_FILE:cao_server>)
quenbrook_windows_path(kit_converter_dll_path $<TARGET_FILE:converter_server>)

quenbrook_test(cao_server_tests SOURCES cao_server_test.cpp LIBS core components)
add_dependencies(cao_server_tests cao_server converter_server)
target_compile_definitions(cao_server_tests PRIVATE "QUENBROOK_CAO_DLL=\"${cao_dll_path}\""
                                                   "QUENBROOK_CONVERTER_DLL=\"${kit_converter_dll_path}\"")
