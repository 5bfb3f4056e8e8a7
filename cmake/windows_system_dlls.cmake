# System DLLs that are not KnownDLLs: Windows looks for them first in the
# program's folder, the game folder that a manifest fills. The programs import
# them through delay-import libraries made here from mingw-w64's import
# libraries: a DLL is loaded on the first call into it, through LoadLibrary,
# which the programs' entry points confine to the system folder
# (app/windows/system_dll_search.h). Link system_dll::<name> instead of <name>.
set(delayed_dlls_dir ${CMAKE_BINARY_DIR}/delayed-dlls)
file(MAKE_DIRECTORY ${delayed_dlls_dir})

function(patcher_delayed_system_dll name)
  find_library(import_library_${name} NAMES ${name} REQUIRED)
  set(import_library ${import_library_${name}})
  set(def ${delayed_dlls_dir}/${name}.def)
  set(delayed ${delayed_dlls_dir}/lib${name}_delayed.a)
  if(NOT EXISTS ${delayed} OR ${import_library} IS_NEWER_THAN ${delayed})
    # Every function the import library names (each member has an __imp_ pointer).
    execute_process(COMMAND ${CMAKE_NM} -g ${import_library} OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX MATCHALL " I __imp_[A-Za-z0-9_@?$]+" pointers "${symbols}")
    list(TRANSFORM pointers REPLACE "^ I __imp_" "")
    list(REMOVE_DUPLICATES pointers)
    if(NOT pointers)
      message(FATAL_ERROR "no functions in ${import_library}")
    endif()
    list(JOIN pointers "\n  " exports)
    file(WRITE ${def} "LIBRARY ${name}.dll\nEXPORTS\n  ${exports}\n")
    execute_process(COMMAND ${CMAKE_DLLTOOL} --input-def ${def} --dllname ${name}.dll --output-delaylib ${delayed}
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()
  add_library(system_dll::${name} STATIC IMPORTED GLOBAL)
  # __delayLoadHelper2, which the delay-import thunks call, is in mingw-w64's delayimp.
  set_target_properties(system_dll::${name} PROPERTIES IMPORTED_LOCATION ${delayed} INTERFACE_LINK_LIBRARIES delayimp)
endfunction()

foreach(dll winhttp bcrypt crypt32 comctl32 uxtheme dwmapi version)
  patcher_delayed_system_dll(${dll})
endforeach()
