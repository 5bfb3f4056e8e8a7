# Tests of the Windows release folder's safety.

# Two fixtures in test-bin/planted/, a folder of their own so that no test
# program finds them beside itself: the winhttp.dll of the DLL planting test,
# and a program as the release must not be (an ordinary import of WinHTTP, no
# restricted DLL search, its debug information in it).
set(fixtures ${CMAKE_CURRENT_SOURCE_DIR}/windows/fixtures)
set(planted_dir ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/planted)
add_library(planted_winhttp SHARED ${fixtures}/planted_dll.c)
set_target_properties(planted_winhttp PROPERTIES PREFIX "" OUTPUT_NAME winhttp RUNTIME_OUTPUT_DIRECTORY ${planted_dir})
add_dependencies(test_windows planted_winhttp patcher-cli)
add_executable(imports_winhttp ${fixtures}/imports_winhttp.c)
set_target_properties(imports_winhttp PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${planted_dir})
target_link_libraries(imports_winhttp PRIVATE winhttp)

# The release folder check refuses each thing it is there to refuse, taking
# that folder for a release of imports_winhttp.exe alone.
add_test(NAME ReleaseFolder.CheckRefusesAStrayFileDebugInformationAndUnsafeImports
         COMMAND ${CMAKE_COMMAND} -DFOLDER=${planted_dir} -DFILES=imports_winhttp.exe -DOBJDUMP=${CMAKE_OBJDUMP}
                 -DWINDOWS=ON -DSTRIPPED=ON -P ${PROJECT_SOURCE_DIR}/cmake/check_release_folder.cmake)
set_tests_properties(ReleaseFolder.CheckRefusesAStrayFileDebugInformationAndUnsafeImports PROPERTIES
  PASS_REGULAR_EXPRESSION [[winhttp\.dll is not part of the release.*imports_winhttp\.exe carries debug information.*imports_winhttp\.exe names no separate debug file.*imports_winhttp\.exe imports (WINHTTP|winhttp)\.dll, which is not a KnownDLL.*imports_winhttp\.exe does not call SetDefaultDllDirectories]])

# The optional signing step, with a throw-away certificate.
find_program(OSSLSIGNCODE osslsigncode)
if(OSSLSIGNCODE)
  add_test(NAME ReleaseFolder.SignedProgramsVerifyAndAChangedByteDoesNot
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/windows/signing_test.sh $<TARGET_FILE:patcher-cli>
                   ${CMAKE_BINARY_DIR}/test-output/signing ${CMAKE_CROSSCOMPILING_EMULATOR})
endif()
