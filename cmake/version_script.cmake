# The ELF library's version script, written from the export list at
# configure time: every export under one version node, everything else
# local. The node lets the dynamic linker tell this ABI from a later
# incompatible one and lets Debian's symbols file follow it.
function(zynch_version_script exports node output)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${exports})
  file(STRINGS ${exports} rows REGEX "^ZYN_[A-Z_]*EXPORT\\(")
  set(text "/* Generated from frame/exports.def at configure time. */\n${node} {\n  global:\n")
  foreach(row IN LISTS rows)
    string(REGEX REPLACE "^ZYN_[A-Z_]*EXPORT\\(([A-Za-z0-9_]+),.*" "    \\1;\n" line "${row}")
    string(APPEND text "${line}")
  endforeach()
  string(APPEND text "  local:\n    *;\n};\n")
  file(GENERATE OUTPUT ${output} CONTENT "${text}")
endfunction()
