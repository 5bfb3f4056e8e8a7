// patcher-cli update stopped by Ctrl-C: the transfer ends, the record is
// written, a line says the update will resume, exit 130.

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "cli_fixture.h"

namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

constexpr const char* kStoppedLine = "Mise a jour interrompue : elle reprendra au prochain lancement.";

class InterruptTest : public PatcherCliTest {
protected:
    void SetUp() override {
#ifdef _WIN32
        GTEST_SKIP() << "a console's Ctrl-C cannot be sent to a child under Wine";
#endif
        PatcherCliTest::SetUp();
        writeConfig(server.baseUrl(), 1);  // one file after the other
        ReleaseBuilder release;
        release.version(3).add("Data/a.res", "alpha").add("Data/slow.res", std::string(100000, 's'));
        publish(release);
    }

    // Waits, bounded, until the slow file is being sent.
    void awaitSlowFile() {
        for (int i = 0; i < 2000 && server.requestsFor("/patch/Data/slow.res").empty(); ++i)
            std::this_thread::sleep_for(5ms);
        ASSERT_FALSE(server.requestsFor("/patch/Data/slow.res").empty());
        std::this_thread::sleep_for(100ms);
    }
};

#ifndef _WIN32
TEST_F(InterruptTest, CtrlCStopsTheUpdateCleanlyAndTheNextRunResumes) {
    TestResponse slow = TestResponse::text(std::string(100000, 's'));
    slow.dripEvery = 2ms;  // minutes to the end
    server.serve("/patch/Data/slow.res", slow);
    {
        CliProcess cli({"--dir", install.string(), "update"});
        awaitSlowFile();
        cli.interrupt();
        const Lines lines = cli.rest();
        EXPECT_EQ(cli.wait(), 130);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), kStoppedLine);
        for (const std::string& line : lines) EXPECT_EQ(line.find("Echec"), std::string::npos) << line;
        EXPECT_EQ(server.requestsFor("/patch/Data/slow.res").size(), 1u);
        EXPECT_NE(record().find("Data/a.res"), std::string::npos) << record();
    }
    server.serve("/patch/Data/slow.res", TestResponse::text(std::string(100000, 's')));
    newRequests();
    CliProcess next({"--dir", install.string(), "update"});
    const Lines lines = next.rest();
    EXPECT_EQ(next.wait(), 0);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Pret a jouer.");
    EXPECT_EQ(newRequests(), (std::vector<std::string>{"/patch/version.json", "/patch/Data/slow.res"}));
}

TEST_F(InterruptTest, ASecondCtrlCEndsAtOnce) {
    // Silent after a few bytes: the first Ctrl-C is only seen at the next byte.
    TestResponse stalled = TestResponse::text(std::string(100000, 's'));
    stalled.stallAfter = 10;
    server.serve("/patch/Data/slow.res", stalled);
    CliProcess cli({"--dir", install.string(), "update"});
    awaitSlowFile();
    cli.interrupt();
    std::this_thread::sleep_for(100ms);
    cli.interrupt();
    const Lines lines = cli.rest();
    EXPECT_EQ(cli.wait(), 130);
    for (const std::string& line : lines) EXPECT_NE(line, kStoppedLine);
}
#endif

}  // namespace
