#pragma once
// What the end-to-end tests share: a temporary install directory (with a space
// in its name) whose patcher.ini points at a test HTTP server on 127.0.0.1,
// patcher-cli runs against it, and readers for the page messages it prints.

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "cli_process.h"
#include "core/mini_json.h"
#include "support/release_builder.h"
#include "support/skip_reasons.h"
#include "support/temp_dir.h"
#include "support/test_http_server.h"

namespace fs = std::filesystem;

// One page message line, parsed.
inline MiniJson::Value parseMessage(const std::string& line) {
    std::size_t position = 0;
    try {
        return MiniJson::parseValue(line, position);
    } catch (const std::exception& error) {
        ADD_FAILURE() << "not JSON: " << line << " (" << error.what() << ")";
        return {};
    }
}

inline std::string typeOf(const std::string& line) {
    const MiniJson::Value message = parseMessage(line);
    const MiniJson::Value* type = message.find("type");
    return type ? type->stringOr("") : std::string();
}

inline std::vector<std::string> ofType(const std::vector<std::string>& lines, const std::string& type) {
    std::vector<std::string> found;
    for (const std::string& line : lines)
        if (typeOf(line) == type) found.push_back(line);
    return found;
}

inline std::vector<std::string> statusTexts(const std::vector<std::string>& lines) {
    std::vector<std::string> texts;
    for (const std::string& line : ofType(lines, "status")) {
        const MiniJson::Value message = parseMessage(line);
        const MiniJson::Value* text = message.find("text");
        texts.push_back(text ? text->stringOr("") : "");
    }
    return texts;
}

inline double numberIn(const std::string& line, const char* key) {
    const MiniJson::Value message = parseMessage(line);
    const MiniJson::Value* value = message.find(key);
    return value && value->isNumber() ? value->number() : -1;
}

// Runs tools/publish_release.py with `args`; its exit status, its stderr in `errors`.
inline int runPublisher(const std::vector<std::string>& args, std::string& errors) {
    std::vector<std::string> command{"python3", std::string(PATCHER_SOURCE_DIR) + "/tools/publish_release.py"};
    command.insert(command.end(), args.begin(), args.end());
    CliProcess tool("/usr/bin/env", command);
    tool.rest();
    const int status = tool.wait();
    errors = tool.errors();
    return status;
}

class PatcherCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        install = temp / "install dir";
        fs::create_directories(install);
        writeConfig(server.baseUrl());
    }

    // A failed run is easier to read with the end of the launcher's own log.
    void TearDown() override {
        if (!HasFailure()) return;
        const std::string log = readFile(install / "patcher_debug.txt");
        std::size_t start = log.size();
        for (int lines = 0; start > 0 && lines <= 40; --start)
            if (log[start - 1] == '\n') ++lines;
        std::cout << "--- end of patcher_debug.txt ---\n" << log.substr(start) << "---\n";
    }

    void writeConfig(const std::string& baseUrl, int connections = 4) {
        writeFile(install / "patcher.ini",
                  "BaseUrl=" + baseUrl + "\r\nConnections=" + std::to_string(connections) + "\r\n");
    }

    // Serves every file of the release, and its manifest, from memory.
    void publish(const ReleaseBuilder& release) {
        for (const auto& [path, body] : release.servedFiles()) server.serve(path, TestResponse::text(body));
    }

    std::vector<std::string> stdioArgs() const { return {"--dir", install.string(), "--stdio"}; }

    // One headless run with no commands: every page message it printed.
    std::vector<std::string> runOnce() {
        CliProcess cli(stdioArgs());
        cli.closeInput();
        std::vector<std::string> lines = cli.rest();
        EXPECT_EQ(cli.wait(), 0);
        EXPECT_FALSE(lines.empty());
        if (!lines.empty()) {
            EXPECT_EQ(typeOf(lines.front()), "options");
            lines.erase(lines.begin());
        }
        return lines;
    }

    // Requests made to the server since the last call.
    std::vector<std::string> newRequests() {
        std::vector<std::string> paths;
        const auto all = server.requests();
        for (std::size_t i = seenRequests; i < all.size(); ++i) paths.push_back(all[i].path);
        seenRequests = all.size();
        return paths;
    }

    std::string record() const { return readFile(install / "patch_manifest.json"); }

    TempDir temp;
    fs::path install;
    TestHttpServer server;
    std::size_t seenRequests = 0;
};

// Tests of tools/publish_release.py: a release folder published into another.
class PublisherCliTest : public PatcherCliTest {
protected:
    void SetUp() override {
#ifdef _WIN32
        GTEST_SKIP() << kPublisherIsLinuxOnly;
#endif
        PatcherCliTest::SetUp();
    }

    // Runs the publisher from release/ to published/ with `args`; its exit status.
    int publishFolder(const std::vector<std::string>& args) {
        std::vector<std::string> all{release.string(), published.string()};
        all.insert(all.end(), args.begin(), args.end());
        return runPublisher(all, errors);
    }

    fs::path release = temp / "release";
    fs::path published = temp / "published";
    std::string errors;
};
