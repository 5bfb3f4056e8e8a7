# The release folder (bin/) holds what a player gets and nothing else. Its
# programs are stripped; their debug information is kept in symbols/ beside
# bin/, one file per program, which the program names in its .gnu_debuglink
# (gdb: symbol-file build/symbols/Patcher.debug). On Windows the operator can
# have the programs signed (Authenticode, tools/ci/windows/sign_program.sh).
# Test and benchmark programs are built in folders of their own.
if(PATCHER_SANITIZE OR PATCHER_FUZZ)
  set(split_default OFF)  # the sanitizers' reports read the programs' own symbols
else()
  set(split_default ON)
endif()
option(PATCHER_SPLIT_DEBUG_INFO "Strip the release programs, their debug information kept in symbols/" ${split_default})
set(PATCHER_SYMBOLS_DIR ${CMAKE_BINARY_DIR}/symbols)

if(WIN32)
  set(PATCHER_SIGN_CERTIFICATE "" CACHE FILEPATH
      "Authenticode: the signing certificate with its chain (PEM or DER); empty: the programs are not signed")
  set(PATCHER_SIGN_KEY "" CACHE FILEPATH "Authenticode: the certificate's private key (PEM or DER)")
  set(PATCHER_SIGN_PASSWORD_FILE "" CACHE FILEPATH "Authenticode: a file holding the key's password, if it has one")
  set(PATCHER_SIGN_TIMESTAMP_URL "" CACHE STRING "Authenticode: an RFC 3161 time-stamp server, if any")
  if(PATCHER_SIGN_CERTIFICATE AND NOT PATCHER_SIGN_KEY)
    message(FATAL_ERROR "PATCHER_SIGN_CERTIFICATE is given without PATCHER_SIGN_KEY")
  endif()
  find_program(OSSLSIGNCODE osslsigncode)
  if(PATCHER_SIGN_CERTIFICATE AND NOT OSSLSIGNCODE)
    message(FATAL_ERROR "signing the programs needs osslsigncode (tools/ci/windows-build.sh installs it)")
  endif()
endif()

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
  if(WIN32 AND PATCHER_SIGN_CERTIFICATE)
    set(sign bash ${PROJECT_SOURCE_DIR}/tools/ci/windows/sign_program.sh
        --certificate ${PATCHER_SIGN_CERTIFICATE} --key ${PATCHER_SIGN_KEY})
    if(PATCHER_SIGN_PASSWORD_FILE)
      list(APPEND sign --password-file ${PATCHER_SIGN_PASSWORD_FILE})
    endif()
    if(PATCHER_SIGN_TIMESTAMP_URL)
      list(APPEND sign --timestamp ${PATCHER_SIGN_TIMESTAMP_URL})
    endif()
    list(APPEND steps COMMAND ${sign} $<TARGET_FILE:${target}>)
  endif()
  if(steps)
    add_custom_command(TARGET ${target} POST_BUILD ${steps}
                       COMMENT "Preparing ${file} for the release folder" VERBATIM)
  endif()
endfunction()
