# quenbrook_idl(<target> <file.idl>): compiles the IDL into a header, the
# interface ids and a type library, and makes an object library <target>
# holding the ids. MIDL on MSVC, widl with MinGW.
function(quenbrook_idl target idl)
  get_filename_component(name ${idl} NAME_WE)
  set(out ${CMAKE_CURRENT_BINARY_DIR})
  set(header ${out}/${name}.h)
  set(ids ${out}/${name}_i.c)
  set(tlb ${out}/${name}.tlb)
  set(src ${CMAKE_CURRENT_SOURCE_DIR}/${idl})
  if(MSVC)
    add_custom_command(OUTPUT ${header} ${ids} ${tlb}
      COMMAND midl /nologo /h ${header} /iid ${ids} /tlb ${tlb} ${src}
      DEPENDS ${src} VERBATIM)
  else()
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
      set(bits -m64)
      set(winedlls /usr/lib/x86_64-linux-gnu/wine/x86_64-windows)
    else()
      set(bits -m32)
      set(winedlls /usr/lib/i386-linux-gnu/wine/i386-windows)
    endif()
    # Debian's MinGW-w64 ships no .idl files; Wine's development headers
    # have the system IDL (oaidl.idl) and Wine has stdole2.tlb.
    add_custom_command(OUTPUT ${header} ${ids} ${tlb}
      COMMAND ${QUENBROOK_WIDL} ${bits} -I/usr/include/wine/wine/windows
              -L${winedlls} -h -H ${header} -u -U ${ids} -t -T ${tlb} ${src}
      DEPENDS ${src} VERBATIM)
  endif()
  add_library(${target} OBJECT ${ids} ${header})
  target_include_directories(${target} SYSTEM PUBLIC ${out})
  set_property(TARGET ${target} PROPERTY QUENBROOK_TLB ${tlb})
  set(${target}_TLB ${tlb} PARENT_SCOPE)
endfunction()
