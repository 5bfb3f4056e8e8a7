# Checks a release folder: it holds the files a player gets and nothing else,
# and its programs carry no debug information (they name their separate debug
# file through .gnu_debuglink).
#   cmake -DFOLDER=<dir> -DFILES=<names> -DOBJDUMP=<objdump> [-DSTRIPPED=ON]
#         -P check_release_folder.cmake
# FILES lists the folder's files relative to it, separated by "|".
cmake_minimum_required(VERSION 3.25)

set(problems "")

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
  # shipped as it comes.
  if(STRIPPED AND file MATCHES "(\\.exe|\\.so|^[^.]+)$")
    check_stripped(${path})
  endif()
endforeach()

if(problems)
  message(FATAL_ERROR "release folder check failed:\n${problems}")
endif()
