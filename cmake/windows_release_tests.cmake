# Tests of the Windows release folder's safety.

# The planted winhttp.dll of the DLL planting test, in a folder of its own so
# that no test program finds it beside itself.
set(fixtures ${CMAKE_CURRENT_SOURCE_DIR}/windows/fixtures)
add_library(planted_winhttp SHARED ${fixtures}/planted_dll.c)
set_target_properties(planted_winhttp PROPERTIES PREFIX "" OUTPUT_NAME winhttp
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/planted/winhttp)
add_dependencies(test_windows planted_winhttp patcher-cli)

# The release folder check refuses what it is there to refuse: a program with
# an ordinary import of a DLL that is not a KnownDLL and no restricted search,
# and a file that is not part of the release.
add_executable(imports_winhttp ${fixtures}/imports_winhttp.c)
target_link_libraries(imports_winhttp PRIVATE winhttp)
set(check ${PROJECT_SOURCE_DIR}/cmake/check_release_folder.cmake)
add_test(NAME ReleaseFolder.CheckRefusesAnImportOutsideTheKnownDlls
         COMMAND ${CMAKE_COMMAND} -DIMPORTS_ONLY=$<TARGET_FILE:imports_winhttp> -DOBJDUMP=${CMAKE_OBJDUMP} -P ${check})
set_tests_properties(ReleaseFolder.CheckRefusesAnImportOutsideTheKnownDlls PROPERTIES PASS_REGULAR_EXPRESSION
  "imports_winhttp.exe imports (WINHTTP|winhttp)\\.dll, which is not a KnownDLL.*imports_winhttp.exe does not call SetDefaultDllDirectories")
add_test(NAME ReleaseFolder.CheckRefusesAFileThatIsNotPartOfTheRelease
         COMMAND ${CMAKE_COMMAND} -DFOLDER=$<TARGET_FILE_DIR:planted_winhttp> -DFILES= -DOBJDUMP=${CMAKE_OBJDUMP}
                 -DWINDOWS=ON -P ${check})
set_tests_properties(ReleaseFolder.CheckRefusesAFileThatIsNotPartOfTheRelease PROPERTIES PASS_REGULAR_EXPRESSION
  "winhttp.dll is not part of the release")

# The optional signing step, with a throw-away certificate.
find_program(OSSLSIGNCODE osslsigncode)
if(OSSLSIGNCODE)
  add_test(NAME ReleaseFolder.SignedProgramsVerifyAndAChangedByteDoesNot
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/windows/signing_test.sh $<TARGET_FILE:patcher-cli>
                   ${CMAKE_BINARY_DIR}/test-output/signing ${CMAKE_CROSSCOMPILING_EMULATOR})
endif()
