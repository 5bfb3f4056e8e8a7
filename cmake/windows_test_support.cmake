# The shared test helpers on Windows. The test HTTP server is plain HTTP there
# (no OpenSSL for Windows): TLS tests skip themselves.
list(FILTER support_sources EXCLUDE REGEX "/test_certificate\\.cpp$")
list(APPEND support_sources ${CMAKE_CURRENT_SOURCE_DIR}/support/windows/no_tls_certificate.cpp)
link_libraries(ws2_32)  # the test server and tests/windows open sockets
