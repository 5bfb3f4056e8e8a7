# Which tests the Windows build runs (under Wine, through the crosscompiling
# emulator). The shared test helpers (the test HTTP server, its certificates,
# the temporary directories) are built on POSIX sockets, OpenSSL and mkdtemp,
# which the Windows build does not have, so the suites that need them are not
# built here yet; tests/windows holds the Windows backends' own tests.
set(windows_test_dirs core windows)
set(support_sources "")
link_libraries(ws2_32)  # tests/windows opens sockets
