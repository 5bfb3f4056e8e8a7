#pragma once
// The error codes that the HTTP backend logs for the failures the tests
// provoke: libcurl's CURLcode on Linux, WinHTTP's on Windows. Where Wine
// answers with another code than Windows, both are accepted (Windows first).

#include <gmock/gmock.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <cstdint>
#include <string>
#include <vector>

namespace PlatformErrors {

#ifdef _WIN32
inline const std::vector<std::uint32_t> kCannotConnect{12029};  // ERROR_WINHTTP_CANNOT_CONNECT
// ERROR_WINHTTP_TIMEOUT; Wine passes on Winsock's WSAETIMEDOUT.
inline const std::vector<std::uint32_t> kTimeout{12002, 10060};
inline const std::vector<std::uint32_t> kRedirectLimit{12156};  // ERROR_WINHTTP_REDIRECT_FAILED
// A certificate refused in the handshake: Windows fails the send with
// ERROR_WINHTTP_SECURE_FAILURE (the reason goes to a status callback only).
// Wine 8 finds the reason itself (ERROR_WINHTTP_SECURE_INVALID_CA 12045,
// ERROR_WINHTTP_SECURE_CERT_CN_INVALID 12038, in its warnings) but reports
// ERROR_WINHTTP_SECURE_CHANNEL_ERROR for either.
inline const std::vector<std::uint32_t> kUntrustedCertificate{12175, 12157};
inline const std::vector<std::uint32_t> kCertificateNameMismatch{12175, 12157};
#else
inline const std::vector<std::uint32_t> kCannotConnect{7};             // CURLE_COULDNT_CONNECT
inline const std::vector<std::uint32_t> kTimeout{28};                  // CURLE_OPERATION_TIMEDOUT
inline const std::vector<std::uint32_t> kRedirectLimit{47};            // CURLE_TOO_MANY_REDIRECTS
inline const std::vector<std::uint32_t> kUntrustedCertificate{60};     // CURLE_PEER_FAILED_VERIFICATION
inline const std::vector<std::uint32_t> kCertificateNameMismatch{60};  // the same
#endif

// Matches `prefix` + "err=" + one of `codes`.
inline testing::Matcher<std::string> logLine(const std::string& prefix, const std::vector<std::uint32_t>& codes) {
    std::vector<testing::Matcher<std::string>> lines;
    for (const std::uint32_t code : codes) lines.push_back(testing::Eq(prefix + "err=" + std::to_string(code)));
    return testing::AnyOfArray(lines);
}

inline testing::Matcher<std::uint32_t> code(const std::vector<std::uint32_t>& codes) {
    return testing::AnyOfArray(codes);
}

// True when the Windows build runs under Wine rather than on Windows.
inline bool runningUnderWine() {
#ifdef _WIN32
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}

}  // namespace PlatformErrors
