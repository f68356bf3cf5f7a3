# Without GoogleTest the project still configures and builds its programs
# and servers, as a Windows machine needs (a fresh build tree of this
# build's toolchain; it takes as long as building them).
add_test(NAME ${QUENBROOK_TEST_PREFIX}configure_without_gtest
         COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
                 -DWORK_DIR=${CMAKE_BINARY_DIR}/configure-without-gtest -DTOOLCHAIN=${CMAKE_TOOLCHAIN_FILE}
                 -P ${CMAKE_CURRENT_SOURCE_DIR}/configure_without_gtest.cmake)
set_tests_properties(${QUENBROOK_TEST_PREFIX}configure_without_gtest PROPERTIES LABELS configure)
