#pragma once
// The update run end to end against a real HTTP server on 127.0.0.1, with
// releases built in code and a recording channel in place of the page: what
// the update run tests share.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/fake_clock.h"
#include "support/recording_channel.h"
#include "support/release_builder.h"
#include "support/temp_dir.h"
#include "support/test_http_server.h"
#include "update/update_run.h"

inline const std::string kConnecting = "status:Connexion au serveur de patch...";

// Every post but the progress records, as one line each.
inline std::vector<std::string> describe(const std::vector<UiEvent>& events) {
    std::vector<std::string> out;
    for (const UiEvent& e : events) {
        if (const auto* status = e.get<StatusText>()) out.push_back("status:" + status->text);
        if (const auto* ready = e.get<ReadyFlag>()) out.push_back(ready->canPlay ? "ready:1" : "ready:0");
        if (const auto* server = e.get<ServerReach>()) out.push_back(server->reached ? "server:1" : "server:0");
        if (const auto* versions = e.get<VersionPair>())
            out.push_back("versions:" + std::to_string(versions->installed) + "," + std::to_string(versions->latest));
    }
    return out;
}

class UpdateRunTest : public InstallDirTest {
protected:
    TestHttpServer server;
    RecordingChannel channel;
    FakeClock clock;
    int connections = 4;
    UpdateOutcome outcome = UpdateOutcome::Failed;  // of the last run

    const std::filesystem::path& dir() const { return install_.dir(); }
    std::filesystem::path record() const { return dir() / "patch_manifest.json"; }

    void publish(const ReleaseBuilder& release) {
        for (const auto& [path, body] : release.servedFiles()) server.serve(path, TestResponse::text(body));
    }

    // One run; returns its posts (progress left out) and forgets them.
    std::vector<std::string> run(std::string baseUrl = {}, HttpSessionOptions http = {}) {
        PatcherContext context = install_.context(baseUrl.empty() ? server.baseUrl() : baseUrl);
        context.connections = connections;
        outcome = runUpdate(channel, context, {.clock = &clock, .http = std::move(http)});
        lastEvents_ = channel.events();
        channel.clear();
        return describe(lastEvents_);
    }

    std::vector<ProgressRecord> lastProgress() const {
        std::vector<ProgressRecord> out;
        for (const UiEvent& e : lastEvents_)
            if (const auto* update = e.get<ProgressUpdate>()) out.push_back(update->record);
        return out;
    }

    std::size_t requestsFor(const std::string& path) const { return server.requestsFor(path).size(); }

    std::vector<UiEvent> lastEvents_;
};

inline ReleaseBuilder threeFiles() {
    ReleaseBuilder release;
    release.version(5).add("Korvale.exe", "client v5").add("Data/a.res", "alpha").add("Data/sub/b.res", "bravo!");
    return release;
}
