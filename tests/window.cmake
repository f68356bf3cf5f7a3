# The main window under Wine (and Xvfb): frmQuenbrook on a recorder in place
# of the tester core. The test programs carry the program's resources, so
# their controls, DPI handling and icon are Quenbrook.exe's.
quenbrook_test(window_form
  SOURCES window_form.cpp window_support.cpp
  LIBS window window_resources comctl32
  LABELS window)

# Real keyboard and mouse input through xdotool. Alone: it needs the X
# keyboard focus and an unobstructed window.
quenbrook_test(window_input
  SOURCES window_input.cpp window_support.cpp
  LIBS window window_resources user32
  LABELS window)
set_tests_properties(${QUENBROOK_TEST_PREFIX}window_input PROPERTIES RUN_SERIAL TRUE)

# The built Quenbrook.exe's icon, version block and manifest.
quenbrook_test(window_program
  SOURCES window_program.cpp
  LIBS version
  LABELS window)
quenbrook_windows_path(quenbrook_exe $<TARGET_FILE:Quenbrook>)
target_compile_definitions(window_program PRIVATE "QUENBROOK_EXE=\"${quenbrook_exe}\""
                                                  "QUENBROOK_VERSION=\"${PROJECT_VERSION}\"")
add_dependencies(window_program Quenbrook)

# The committed icon is what tools/icon/draw_icon.py draws.
# Required: scripts/setup installs Python, and a build without it must say
# so rather than leave the check out.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME ${QUENBROOK_TEST_PREFIX}window_icon_current
         COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/icon/draw_icon.py
                 --check ${PROJECT_SOURCE_DIR}/window/quenbrook.ico)
set_tests_properties(${QUENBROOK_TEST_PREFIX}window_icon_current PROPERTIES LABELS window)
