# The server READMEs' examples, read out of the README files and run
# against the stand-in servers as registered in the project's prefix.
quenbrook_windows_path(source_dir ${PROJECT_SOURCE_DIR})
quenbrook_test(readme_examples SOURCES readme_examples_test.cpp LIBS core components)
add_dependencies(readme_examples cao_server converter_server)
target_compile_definitions(readme_examples PRIVATE "QUENBROOK_SOURCE_DIR=\"${source_dir}\"")
