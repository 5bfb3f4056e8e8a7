# The shared test helpers on Windows. There is no OpenSSL for Windows: the
# test certificates and the TLS in front of the test HTTP server come from the
# TLS front, a Linux process of the test run (tools/ci/windows/tls_front.py).
# Without it the server is plain HTTP and TLS tests skip themselves.
list(FILTER support_sources EXCLUDE REGEX "/test_certificate\\.cpp$")
list(APPEND support_sources
  ${CMAKE_CURRENT_SOURCE_DIR}/support/windows/tls_front.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/support/windows/tls_front_certificate.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/support/windows/scoped_system_trust.cpp)
link_libraries(ws2_32 crypt32)  # sockets for the test server and tests/windows; the root store
