# Configures the project afresh with QUENBROOK_GTEST_DIR naming an empty
# folder, as on a machine without GoogleTest, and builds everything that
# configures: the configure must succeed, say that it left the tests out,
# register no test, and the programs and servers must build.
#
#   cmake -DSOURCE_DIR=... -DWORK_DIR=... -DTOOLCHAIN=... -P configure_without_gtest.cmake
foreach(name SOURCE_DIR WORK_DIR TOOLCHAIN)
  if(NOT DEFINED ${name})
    message(FATAL_ERROR "${name} is not set")
  endif()
endforeach()

set(build ${WORK_DIR}/build)
set(no_sources ${WORK_DIR}/no-googletest)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${no_sources})

execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${build} -G Ninja -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN}
          -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUENBROOK_GTEST_DIR=${no_sources}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the configure failed (${status}):\n${out}")
endif()
if(NOT out MATCHES "No GoogleTest sources in [^\n]*: configured without the tests")
  message(FATAL_ERROR "the configure does not say that it left the tests out:\n${out}")
endif()

execute_process(COMMAND ${CMAKE_CTEST_COMMAND} --test-dir ${build} -N
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT out MATCHES "Total Tests: 0")
  message(FATAL_ERROR "tests were registered without GoogleTest:\n${out}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} --build ${build} --parallel 4
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the build failed (${status}):\n${out}")
endif()
foreach(file app/Quenbrook.exe servers/cao/QuenbrookCaoSim.dll servers/converter/QuenbrookStandInConverter.dll
             servers/common/QuenbrookRegister.exe)
  if(NOT EXISTS ${build}/${file})
    message(FATAL_ERROR "the build made no ${file}")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
