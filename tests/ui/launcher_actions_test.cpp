#include "ui/launcher_actions.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "settings/link_opener.h"
#include "support/recording_channel.h"
#include "support/temp_dir.h"
#include "ui/stream_message_box.h"

namespace {

// The first-load update says the start notice once, before the run's own
// lines, even when the page loads again after a run that could not start.
TEST(LauncherActionsStartNotice, IsSaidOnceBeforeTheFirstRunsLines) {
    const TestInstallDir install;
    PatcherContext context = install.context();
    context.startNotice = "patcher.ini : ligne 2 ignoree (Connections va de 1 a 8).";
    auto channel = std::make_shared<RecordingChannel>();
    bool noThread = true;  // at the first load
    RunService runs(
        channel,
        [](RunKind, UiChannel& events, std::stop_token, VerificationMemory&) -> RunResult {
            PostStatus(events, "run");
            return UpdateOutcome::UpToDate;
        },
        [&noThread](std::function<void()> job) {
            if (noThread) throw std::runtime_error("no thread");
            job();
        });
    std::ostringstream sink;
    StreamLinkOpener links(sink);
    StreamMessageBox box(sink);
    LauncherActions actions(context, runs, channel, links, box);

    EXPECT_FALSE(actions.startUpdate());
    noThread = false;
    EXPECT_TRUE(actions.startUpdate());
    EXPECT_TRUE(actions.startUpdate());
    EXPECT_EQ(channel->statusLines(),
              (std::vector<std::string>{"patcher.ini : ligne 2 ignoree (Connections va de 1 a 8).", "run", "run"}));
}

TEST(LauncherActionsStartNotice, NothingIsSaidWithoutOne) {
    const TestInstallDir install;
    auto channel = std::make_shared<RecordingChannel>();
    RunService runs(
        channel, [](RunKind, UiChannel&, std::stop_token, VerificationMemory&) -> RunResult { return {}; },
        [](std::function<void()> job) { job(); });
    std::ostringstream sink;
    StreamLinkOpener links(sink);
    StreamMessageBox box(sink);
    LauncherActions actions(install.context(), runs, channel, links, box);
    EXPECT_TRUE(actions.startUpdate());
    EXPECT_TRUE(channel->statusLines().empty());
}

}  // namespace
