# The stand-in converter under Wine. Through real COM: the built DLL is
# loaded, its class factory registered in the test process, the object
# created by class id; no registry.
quenbrook_windows_path(converter_dll_path $<TARGET_FILE:converter_server>)

quenbrook_test(converter_com_tests SOURCES converter_com_test.cpp LIBS core components converter_grammar)
add_dependencies(converter_com_tests converter_server)
target_compile_definitions(converter_com_tests PRIVATE "QUENBROOK_CONVERTER_DLL=\"${converter_dll_path}\"")

# The grammar's exact number reader itself, millions of values on this bitness.
quenbrook_test(converter_exact_tests SOURCES converter_exact_test.cpp LIBS converter_grammar)
# The grammar's vector scans against their plain twins, on this bitness.
quenbrook_test(converter_scan_tests SOURCES converter_scan_test.cpp LIBS converter_grammar)
# Whole numbers of every width read and written, on this bitness.
quenbrook_test(converter_whole_number_tests SOURCES converter_whole_numbers_test.cpp LIBS converter_grammar)
