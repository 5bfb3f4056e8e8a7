# Which tests the Windows build runs (under Wine, through the crosscompiling
# emulator): the suites whose helpers work on Windows, and tests/windows with
# the Windows backends' own tests. The test HTTP server is plain HTTP there
# (no OpenSSL for Windows): TLS tests skip themselves.
# tests/e2e builds and passes under Wine when run alone, but with the other
# suites running at once a patcher-cli run sometimes stalls in a download until
# the time limit; it stays out of the Windows run until that is understood.
set(windows_test_dirs core net windows)
list(FILTER support_sources EXCLUDE REGEX "/test_certificate\\.cpp$")
list(APPEND support_sources ${CMAKE_CURRENT_SOURCE_DIR}/support/windows/no_tls_certificate.cpp)
link_libraries(ws2_32)  # the test server and tests/windows open sockets
