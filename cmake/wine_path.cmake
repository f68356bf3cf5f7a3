# quenbrook_windows_path(<variable> <path>): the path by which a program of
# this build names <path> (a file of the build or the sources, or a
# $<TARGET_FILE:...>), for compiling into it. Under Wine the Unix root is
# drive Z:.
function(quenbrook_windows_path variable path)
  if(CMAKE_HOST_UNIX)
    set(${variable} "Z:${path}" PARENT_SCOPE)
  else()
    set(${variable} "${path}" PARENT_SCOPE)
  endif()
endfunction()
