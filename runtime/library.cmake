# The compiler library the VM loads: bin/ZuviZaz.so, every subsystem's
# archive linked whole, with only the VM-facing entry points visible.
set(zz_library_parts "")
foreach(part zz_runtime zz_frontend zz_codegen zz_optimizer zz_persist)
  if(TARGET ${part})
    list(APPEND zz_library_parts ${part})
  endif()
endforeach()

if(zz_library_parts)
  set(zz_library_exports ${CMAKE_BINARY_DIR}/ZuviZaz.exports)
  file(WRITE ${zz_library_exports}
    "{\n  global:\n"
    "    java_lang_Compiler_start;\n"
    "    JITcopyright;\n"
    "    Java_VelantisJITCompilationThread_DoCompileMethod;\n"
    "    Java_VelantisJITCompilationThread_DoCompileMethod_stub;\n"
    "  local: *;\n};\n")
  # A source file of its own is not needed; CMake wants at least one, so
  # the library is made from an empty translation unit plus the archives.
  set(zz_library_stub ${CMAKE_BINARY_DIR}/ZuviZaz_library.cpp)
  if(NOT EXISTS ${zz_library_stub})
    file(WRITE ${zz_library_stub} "// The library's code comes from the subsystem archives.\n")
  endif()
  add_library(ZuviZaz SHARED ${zz_library_stub})
  set_target_properties(ZuviZaz PROPERTIES PREFIX "" OUTPUT_NAME ZuviZaz SUFFIX ".so"
                        LINK_DEPENDS ${zz_library_exports})
  # The archives depend on each other, so they are named by file, all
  # inside one whole-archive group, rather than as targets.
  set(zz_library_archives "")
  foreach(part ${zz_library_parts})
    list(APPEND zz_library_archives "$<TARGET_FILE:${part}>")
  endforeach()
  add_dependencies(ZuviZaz ${zz_library_parts})
  target_link_libraries(ZuviZaz PRIVATE "-Wl,--whole-archive" ${zz_library_archives}
                        "-Wl,--no-whole-archive" win32 Threads::Threads ${CMAKE_DL_LIBS})
  target_link_options(ZuviZaz PRIVATE "LINKER:--version-script=${zz_library_exports}"
                      "LINKER:--no-undefined")
endif()
