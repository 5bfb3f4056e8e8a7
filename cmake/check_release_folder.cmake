# Checks a release folder: it holds the files a player gets and nothing else,
# its programs carry no debug information (they name their separate debug
# file through .gnu_debuglink), and on Windows they import statically only
# KnownDLLs and restrict the DLL search before loading any other DLL.
#   cmake -DFOLDER=<dir> -DFILES=<names> -DOBJDUMP=<objdump> [-DWINDOWS=ON] [-DSTRIPPED=ON]
#         -P check_release_folder.cmake
# FILES lists the folder's files relative to it, separated by "|".
cmake_minimum_required(VERSION 3.25)

# The KnownDLLs of Windows 10 and 11 (loaded from the system's own section,
# never searched for) and ntdll, which every process has loaded first.
set(known_dlls
  advapi32 clbcatq combase comdlg32 coml2 difxapi gdi32 gdiplus imagehlp imm32 kernel32 msctf msvcrt
  normaliz nsi ole32 oleaut32 psapi rpcrt4 sechost setupapi shcore shell32 shlwapi user32 wldap32 ws2_32
  ntdll)

set(problems "")

function(check_imports program)
  execute_process(COMMAND ${OBJDUMP} -p ${program} OUTPUT_VARIABLE dump RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    set(problems "${problems}${program}: not a Windows program\n" PARENT_SCOPE)
    return()
  endif()
  get_filename_component(name ${program} NAME)
  string(REGEX MATCHALL "DLL Name: [^\r\n]+" imports "${dump}")
  foreach(import ${imports})
    string(REPLACE "DLL Name: " "" dll "${import}")
    string(TOLOWER "${dll}" lower)
    string(REGEX REPLACE "\\.dll$" "" base "${lower}")
    # API sets are resolved by the loader itself, never found on disk.
    if(NOT base IN_LIST known_dlls AND NOT base MATCHES "^api-ms-win-")
      set(problems "${problems}${name} imports ${dll}, which is not a KnownDLL\n")
    endif()
  endforeach()
  # A program that loads DLLs by name (delay-loaded system DLLs) must confine
  # the search to the system folder first.
  if(name MATCHES "\\.exe$" AND NOT dump MATCHES "[ \t]SetDefaultDllDirectories[\r\n]")
    set(problems "${problems}${name} does not call SetDefaultDllDirectories\n")
  endif()
  set(problems "${problems}" PARENT_SCOPE)
endfunction()

function(check_stripped program)
  execute_process(COMMAND ${OBJDUMP} -h ${program} OUTPUT_VARIABLE sections RESULT_VARIABLE status)
  get_filename_component(name ${program} NAME)
  if(NOT status EQUAL 0)
    set(problems "${problems}${name}: no section table\n" PARENT_SCOPE)
    return()
  endif()
  if(sections MATCHES "[ \t]\\.debug_[a-z]+[ \t]")
    set(problems "${problems}${name} carries debug information\n")
  endif()
  if(NOT sections MATCHES "[ \t]\\.gnu_debuglink[ \t]")
    set(problems "${problems}${name} names no separate debug file (.gnu_debuglink)\n")
  endif()
  set(problems "${problems}" PARENT_SCOPE)
endfunction()

string(REPLACE "|" ";" FILES "${FILES}")
file(GLOB_RECURSE present RELATIVE ${FOLDER} ${FOLDER}/*)
foreach(file ${present})
  if(NOT file IN_LIST FILES)
    set(problems "${problems}${file} is not part of the release\n")
  endif()
endforeach()
foreach(file ${FILES})
  set(path ${FOLDER}/${file})
  if(NOT EXISTS ${path})
    set(problems "${problems}${file} is missing\n")
    continue()
  endif()
  # Our own programs and modules; a vendor's DLL (WebView2Loader.dll) is
  # shipped as it comes and only its imports are checked.
  if(STRIPPED AND file MATCHES "(\\.exe|\\.so|^[^.]+)$")
    check_stripped(${path})
  endif()
  if(WINDOWS)
    check_imports(${path})
  endif()
endforeach()

if(problems)
  message(FATAL_ERROR "release folder check failed:\n${problems}")
endif()
