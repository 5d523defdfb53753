# Builds the import library OUTPUT of the DLL named DLL from the
# module-definition file DEF with dlltool: its symbols are the decorated
# stdcall names (_name@N) and its imports the plain names the DLL exports.
# Run as cmake -DDLLTOOL=... -DDEF=... -DDLL=... -DOUTPUT=... -P import_library.cmake
file(STRINGS ${DEF} lines)
set(text "")
foreach(line IN LISTS lines)
  # The linker's --output-def writes "name = name@N @k" for a name it
  # exported plain; dlltool wants the decorated name alone.
  string(REGEX REPLACE "^([ \t]+)[A-Za-z0-9_]+ = " "\\1" line "${line}")
  string(APPEND text "${line}\n")
endforeach()
file(WRITE ${OUTPUT}.def "${text}")
execute_process(COMMAND ${DLLTOOL} --kill-at --input-def ${OUTPUT}.def --dllname ${DLL} --output-lib ${OUTPUT}
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "dlltool failed for ${DLL}")
endif()
