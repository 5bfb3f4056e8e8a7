# The release folder (bin/) holds what a player gets and nothing else. Its
# programs are stripped; their debug information is kept in symbols/ beside
# bin/, one file per program, which the program names in its .gnu_debuglink
# (gdb: symbol-file build/symbols/Patcher.debug).
# Test and benchmark programs are built in folders of their own.
if(PATCHER_SANITIZE OR PATCHER_FUZZ)
  set(split_default OFF)  # the sanitizers' reports read the programs' own symbols
else()
  set(split_default ON)
endif()
option(PATCHER_SPLIT_DEBUG_INFO "Strip the release programs, their debug information kept in symbols/" ${split_default})
set(PATCHER_SYMBOLS_DIR ${CMAKE_BINARY_DIR}/symbols)

# `target` is part of the release, at `file` below bin/.
function(patcher_release_program target file)
  set_property(GLOBAL APPEND PROPERTY PATCHER_RELEASE_FILES ${file})
  set(steps "")
  if(PATCHER_SPLIT_DEBUG_INFO)
    set(debug ${PATCHER_SYMBOLS_DIR}/$<TARGET_FILE_NAME:${target}>.debug)
    list(APPEND steps
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PATCHER_SYMBOLS_DIR}
      COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}> ${debug}
      COMMAND ${CMAKE_STRIP} --strip-all $<TARGET_FILE:${target}>
      COMMAND ${CMAKE_OBJCOPY} --add-gnu-debuglink=${debug} $<TARGET_FILE:${target}>)
  endif()
  if(steps)
    add_custom_command(TARGET ${target} POST_BUILD ${steps}
                       COMMENT "Preparing ${file} for the release folder" VERBATIM)
  endif()
endfunction()
