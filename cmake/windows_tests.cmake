# Which tests the Windows build runs (under Wine, through the crosscompiling
# emulator): the suites whose helpers work on Windows, and tests/windows with
# the Windows backends' own tests.
set(windows_test_dirs core net windows e2e app settings update ui)
include(${CMAKE_CURRENT_LIST_DIR}/windows_test_support.cmake)
