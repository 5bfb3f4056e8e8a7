#pragma once
// Why a test skips itself on the Windows build, where several suites share the reason.

// tools/publish_release.py is a Linux tool: started from a Windows program
// under Wine it sees Windows paths and gives no exit status back.
inline constexpr const char* kPublisherIsLinuxOnly =
    "the publisher is a Linux tool: started from a Windows program under Wine it sees Windows paths and its "
    "exit status does not come back";

// testTlsAvailable() is false: a Windows test program run without the TLS front.
inline constexpr const char* kNoTlsServer = "no TLS test server (the Windows build needs its TLS front)";

// ScopedSystemTrust::seenBySystem() is false (Wine reads the root store once per process).
inline constexpr const char* kLateRoot = "a root added after this process's first certificate check is not seen";
