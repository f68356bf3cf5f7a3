# quenbrook_program_path(<variable> <target>): the path by which a program
# of this build names the built file of <target>, for compiling into it.
# Under Wine the Unix root is drive Z:.
function(quenbrook_program_path variable target)
  if(CMAKE_HOST_UNIX)
    set(${variable} "Z:$<TARGET_FILE:${target}>" PARENT_SCOPE)
  else()
    set(${variable} "$<TARGET_FILE:${target}>" PARENT_SCOPE)
  endif()
endfunction()
