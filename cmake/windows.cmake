# The Windows DLLs. Exports carry their plain names (no @N, no leading
# underscore) although they are stdcall; the import libraries map the
# decorated names that callers' compilers emit (_name@N) onto them. Every
# DLL and program needs only system DLLs: the GCC, C++, OpenMP and thread
# runtimes are linked in statically.

include(GNUInstallDirs)
find_program(ZYNCH_DLLTOOL NAMES ${CMAKE_DLLTOOL} dlltool REQUIRED)

# Windows 7 is the oldest system the DLL supports: newer APIs fail to compile.
add_compile_definitions(_WIN32_WINNT=0x0601 WIN32_LEAN_AND_MEAN NOMINMAX)
add_link_options(-static)
# FindOpenMP takes libgomp's import library, which would make libgomp-1.dll
# a dependency of whatever calls into the OpenMP runtime; the static archive
# beside it keeps that runtime inside too.
get_target_property(ZYNCH_OPENMP_LIBS OpenMP::OpenMP_CXX INTERFACE_LINK_LIBRARIES)
list(TRANSFORM ZYNCH_OPENMP_LIBS REPLACE "libgomp\\.dll\\.a$" "libgomp.a")
set_target_properties(OpenMP::OpenMP_CXX PROPERTIES INTERFACE_LINK_LIBRARIES "${ZYNCH_OPENMP_LIBS}")

# The DLLs next to the programs that load them, so that Wine and Windows find
# them without a search path.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

# Writes the module-definition file of zynch.dll from the export list: the
# rows in their order, which must be ascending byte order of the names, get
# ordinals 1..N. The decorated name tells the linker which symbol to export;
# --kill-at drops the decoration from the exported name.
function(zynch_module_definition exports output)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${exports})
  file(STRINGS ${exports} rows REGEX "^ZYN_[A-Z_]*EXPORT\\(")
  set(text "; Generated from frame/exports.def at configure time.\nLIBRARY zynch.dll\nEXPORTS\n")
  set(ordinal 0)
  set(previous "")
  foreach(row IN LISTS rows)
    if(NOT row MATCHES "^ZYN_[A-Z_]*EXPORT\\(([A-Za-z0-9_]+), [^(]*\\(([^)]*)\\)")
      message(FATAL_ERROR "exports.def: cannot read the row: ${row}")
    endif()
    set(name ${CMAKE_MATCH_1})
    set(params "${CMAKE_MATCH_2}")
    if(ordinal GREATER 0 AND NOT previous STRLESS name)
      message(FATAL_ERROR "exports.def: ${name} must come before ${previous} (ascending byte order)")
    endif()
    # Every argument takes one 4-byte stack slot (8- and 16-bit values are
    # widened); a wider type would need its own size here.
    if(params MATCHES "int64|long long|double|float")
      message(FATAL_ERROR "exports.def: ${name} has an argument wider than 32 bits")
    endif()
    if(params STREQUAL "void" OR params STREQUAL "")
      set(bytes 0)
    else()
      string(REGEX MATCHALL "," commas "${params}")
      list(LENGTH commas count)
      math(EXPR bytes "4 * (${count} + 1)")
    endif()
    math(EXPR ordinal "${ordinal} + 1")
    string(APPEND text "    ${name}@${bytes} @${ordinal}\n")
    set(previous ${name})
  endforeach()
  file(GENERATE OUTPUT ${output} CONTENT "${text}")
endfunction()

# Replaces the import library the linker wrote (which, with --kill-at, names
# the plain symbols) by one built from the module-definition file `def`.
function(zynch_import_library target def)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DDLLTOOL=${ZYNCH_DLLTOOL} -DDEF=${def}
            -DDLL=$<TARGET_FILE_NAME:${target}> -DOUTPUT=$<TARGET_LINKER_FILE:${target}>
            -P ${PROJECT_SOURCE_DIR}/cmake/import_library.cmake
    VERBATIM)
endfunction()

# Called once the targets exist.
function(zynch_windows_targets)
  # zyncore.dll: its four functions are marked for export in the source; the
  # linker writes their decorated names to zyncore.def for the import library.
  set_target_properties(zyncore PROPERTIES PREFIX "")
  target_link_options(zyncore PRIVATE -Wl,--kill-at -Wl,--output-def,${CMAKE_CURRENT_BINARY_DIR}/zyncore.def)
  zynch_import_library(zyncore ${CMAKE_CURRENT_BINARY_DIR}/zyncore.def)

  # zynch.dll: DllMain takes the place of the load-time constructor.
  set(ZYNCH_DEF_FILE ${CMAKE_CURRENT_BINARY_DIR}/zynch.def)
  zynch_module_definition(${PROJECT_SOURCE_DIR}/frame/exports.def ${ZYNCH_DEF_FILE})
  set_target_properties(zynch PROPERTIES PREFIX "" LINK_DEPENDS ${ZYNCH_DEF_FILE})
  target_sources(zynch PRIVATE ${ZYNCH_DEF_FILE})
  target_compile_definitions(zynch PRIVATE ZYNCH_WINDOWS_DLL)
  target_link_options(zynch PRIVATE -Wl,--kill-at)
  zynch_import_library(zynch ${ZYNCH_DEF_FILE})
  install(FILES ${ZYNCH_DEF_FILE} DESTINATION ${CMAKE_INSTALL_LIBDIR})
endfunction()
