# The house's direction of dependency, held by the include path: no target
# has the project's root on it. Each folder has an include root of its own
# that holds only that folder's headers, each as one line including the
# real one, and a target is given the roots of the folders it may use:
#   app -> window -> core -> components, base for all;
#   each server sees only its own folder, servers/common, components, base;
#   tests see what they test.
# An include of any other folder ("window/layout.h" from core) is then a
# header the compiler cannot find.

# quenbrook_include_root(<folder> <out>): sets <out> to the folder's root,
# made (or brought up to date) the first time a target asks for it.
function(quenbrook_include_root folder out)
  string(REPLACE "/" "." name "${folder}")
  set(root ${CMAKE_BINARY_DIR}/include_roots/${name})
  get_property(made GLOBAL PROPERTY quenbrook_include_root_${name})
  if(NOT made)
    set(source ${PROJECT_SOURCE_DIR}/${folder})
    file(GLOB_RECURSE headers CONFIGURE_DEPENDS RELATIVE ${source} ${source}/*.h)
    file(GLOB_RECURSE forwarders RELATIVE ${root}/${folder} ${root}/${folder}/*.h)
    foreach(header IN LISTS headers)
      file(CONFIGURE OUTPUT ${root}/${folder}/${header}
           CONTENT "// The way to ${folder}/${header} for the targets that may use ${folder}.\n#include \"${source}/${header}\"\n")
      list(REMOVE_ITEM forwarders ${header})
    endforeach()
    # A header that is gone from the folder is gone from its root too.
    foreach(gone IN LISTS forwarders)
      file(REMOVE ${root}/${folder}/${gone})
    endforeach()
    set_property(GLOBAL PROPERTY quenbrook_include_root_${name} TRUE)
  endif()
  set(${out} ${root} PARENT_SCOPE)
endfunction()

# quenbrook_sees(<target> <PUBLIC|PRIVATE|INTERFACE> <folder>...): puts the
# roots of the folders on the target's include path.
function(quenbrook_sees target scope)
  foreach(folder IN LISTS ARGN)
    quenbrook_include_root(${folder} root)
    target_include_directories(${target} ${scope} ${root})
  endforeach()
endfunction()
