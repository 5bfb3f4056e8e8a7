#pragma once
// A session test: its own install directory (for the debug log) and a plain
// HTTP test server.

#include <memory>
#include <string>

#include "net/http_session.h"
#include "support/temp_dir.h"
#include "support/test_http_server.h"

class SessionTest : public InstallDirTest {
protected:
    // A session connected to `url` (the plain server by default).
    std::unique_ptr<HttpSession> connect(HttpSessionOptions options = {}, std::string url = {}) {
        if (options.debugLogPath.empty()) options = install_.sessionOptions(std::move(options));
        auto session = std::make_unique<HttpSession>(std::move(options));
        if (url.empty()) url = server_.baseUrl();
        EXPECT_EQ(session->connect(url), ConnectFailure::None) << url;
        return session;
    }

    static HttpSessionOptions shortTimeouts() {
        HttpSessionOptions options;
        options.receiveTimeout = std::chrono::milliseconds(800);
        options.connectTimeout = std::chrono::milliseconds(5000);
        return options;
    }

    std::vector<std::string> log() const { return install_.debugLog(); }

    TestHttpServer server_;
};

// The SHA-256 of no bytes.
inline constexpr const char* kEmptyDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
