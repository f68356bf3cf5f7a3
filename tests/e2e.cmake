# Quenbrook.exe end to end: its own process, the stand-in servers
# registered in the project's prefix, real input through the X server.
quenbrook_windows_path(exe_path $<TARGET_FILE:Quenbrook>)
add_library(app_driver STATIC support/quenbrook_app.cpp support/x_input.cpp)
quenbrook_sees(app_driver PUBLIC tests)
target_compile_definitions(app_driver PRIVATE "QUENBROOK_EXE=\"${exe_path}\"")
# It finds the program's controls by the ids of the window's layout table.
target_link_libraries(app_driver PUBLIC GTest::gtest user32 window)
quenbrook_warnings(app_driver)

quenbrook_test(e2e_tests
  SOURCES e2e_startup.cpp e2e_operations.cpp e2e_bad_input.cpp
  LIBS app_driver components core)
add_dependencies(e2e_tests Quenbrook)
set_tests_properties(${QUENBROOK_TEST_PREFIX}e2e_tests PROPERTIES RUN_SERIAL TRUE)
