/*
 * Checks what an update started from the command line prints and which exit status it ends with. A
 * test's lambda posts a scripted list of messages as the body of a RunService run, and
 * runUpdateCommand reads them from the EventQueue it shares with that service. The PrintedUpdate
 * it returns goes through updateExitCode, so text and status are checked separately. The second
 * output setting chooses between plain lines (false) and one rewritten terminal line (true).
 */
#include "ui/update_command.h"

#include <gtest/gtest.h>

#include <future>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

// The byte count follows from the percentage of a fixed 100 * 1048576 total, so record(50, 1, 2)
// prints as "50.0 Mo / 100.0 Mo". The file name holds a backslash on purpose: progress lines have
// to show it as Data/f.bin.
ProgressRecord record(std::int32_t percent, std::int32_t index, std::int32_t count) {
    return ProgressRecord{
        percent, static_cast<std::uint64_t>(percent) * 1048576, 100 * 1048576ULL, 0, "Data\\f.bin", index, count};
}

// A fake update run: its posts.
// Its outcome (Failed) leaves the exit status to the ready messages.
std::function<UpdateOutcome(UiChannel&)> fakeRun(std::function<void(UiChannel&)> posts) {
    // Captured by copy, because the returned function is called after this parameter is gone.
    return [posts](UiChannel& events) {
        posts(events);
        return UpdateOutcome::Failed;
    };
}

// The update command over a run service whose update run is `run`.
PrintedUpdate printUpdate(const UpdateCommandOutput& output, const std::function<UpdateOutcome(UiChannel&)>& run) {
    // The service and the command must be given the same queue, or the command would never see
    // what the run posts.
    auto events = std::make_shared<EventQueue>();
    RunService runs(events, [run](RunKind kind, UiChannel& channel, std::stop_token, VerificationMemory&) {
        // EXPECT rather than ASSERT: a failing ASSERT returns without a value, which does not
        // compile in a lambda that returns a RunResult.
        EXPECT_EQ(kind, RunKind::Update);
        return RunResult(run(channel));
    });
    return runUpdateCommand(output, runs, *events);
}

int exitCodeOf(const UpdateCommandOutput& output, const std::function<UpdateOutcome(UiChannel&)>& run) {
    return updateExitCode(printUpdate(output, run));
}

// Server state, versions and the ready message print nothing in plain output; only status texts
// and progress do.
TEST(UpdateCommandTest, PlainOutputHasStatusLinesAndOneLinePerPercent) {
    std::ostringstream out;
    const int code = exitCodeOf({out, false, 0}, fakeRun([](UiChannel& events) {
                                    PostStatus(events, "Connexion au serveur de patch...");
                                    PostServerState(events, true);
                                    PostVersions(events, 0, 1);
                                    PostStatus(events, "2 fichier(s) a telecharger...");
                                    PostProgress(events, record(0, 0, 2));
                                    // Repeats the record before it, percentage and file index
                                    // alike, so it adds no line. With index 0 the "n / 2 fichiers"
                                    // part is left out as well.
                                    PostProgress(events, record(0, 0, 2));
                                    PostProgress(events, record(50, 1, 2));
                                    PostProgress(events, record(100, 1, 2));
                                    // Still 100%, but the file index moves from 1 to 2, and that
                                    // alone earns a second 100% line.
                                    PostProgress(events, record(100, 2, 2));
                                    PostStatus(events, "Pret a jouer.");
                                    PostReady(events, true);
                                }));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(out.str(),
              "Connexion au serveur de patch...\n"
              "2 fichier(s) a telecharger...\n"
              "0%  0.0 Mo / 100.0 Mo  Data/f.bin\n"
              "50%  50.0 Mo / 100.0 Mo  1 / 2 fichiers  Data/f.bin\n"
              "100%  100.0 Mo / 100.0 Mo  1 / 2 fichiers  Data/f.bin\n"
              "100%  100.0 Mo / 100.0 Mo  2 / 2 fichiers  Data/f.bin\n"
              "Pret a jouer.\n");
}

// A later ready message replaces an earlier one: {1, 0} exits with 1 and {0, 1} with 0. A run that
// posts none counts as not playable and exits with 1.
TEST(UpdateCommandTest, ExitStatusFollowsTheLastReady) {
    struct Case {
        std::vector<int> readies;  // -1: none
        int expected;
    };
    const Case cases[] = {{{1}, 0}, {{0}, 1}, {{}, 1}, {{1, 0}, 1}, {{0, 1}, 0}};
    for (const Case& c : cases) {
        std::ostringstream out;
        const auto readies = c.readies;
        const int code = exitCodeOf({out, false, 0}, fakeRun([readies](UiChannel& events) {
                                        for (int ready : readies) PostReady(events, ready == 1);
                                    }));
        EXPECT_EQ(code, c.expected) << ::testing::PrintToString(c.readies);
    }
}

// For Offline the playable flag decides between 0 and 1. Stopped has a status of its own that the
// flag does not change, which is why it is listed with both values.
TEST(UpdateCommandTest, ExitStatusFollowsTheOutcome) {
    struct Case {
        const char* name;
        UpdateOutcome outcome;
        bool canPlay;
        int expected;
    };
    const Case cases[] = {
        {"up to date", UpdateOutcome::UpToDate, true, 0},
        {"updated", UpdateOutcome::Updated, true, 0},
        {"offline with a client", UpdateOutcome::Offline, true, 0},
        {"offline without a client", UpdateOutcome::Offline, false, 1},
        {"failed", UpdateOutcome::Failed, false, 1},
        {"new patcher", UpdateOutcome::SelfUpdatePending, false, kSelfUpdateExitCode},
        {"stopped with a client", UpdateOutcome::Stopped, true, kStoppedExitCode},
        {"stopped without a client", UpdateOutcome::Stopped, false, kStoppedExitCode},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream out;
        // Calls printUpdate with its own lambda, since fakeRun ends every run as Failed and the
        // outcome is what varies here.
        const PrintedUpdate printed = printUpdate({out, false, 0}, [&c](UiChannel& events) {
            PostReady(events, c.canPlay);
            return c.outcome;
        });
        EXPECT_EQ(printed.outcome, c.outcome);
        EXPECT_EQ(printed.canPlay, c.canPlay);
        EXPECT_EQ(updateExitCode(printed), c.expected);
    }
}

TEST(UpdateCommandTest, ARunThatCannotStartPrintsNothingAndMayNotPlay) {
    auto events = std::make_shared<EventQueue>();
    // The third argument replaces the way a run's thread is started. It throws before the job is
    // called, so the body's UpToDate must not show up in the result, and the command has to return
    // although no run ever works.
    RunService runs(
        events,
        [](RunKind, UiChannel&, std::stop_token, VerificationMemory&) { return RunResult(UpdateOutcome::UpToDate); },
        [](std::function<void()>) { throw std::runtime_error("no thread"); });
    std::ostringstream out;
    const PrintedUpdate printed = runUpdateCommand({out, false, 0}, runs, *events);
    EXPECT_EQ(printed.outcome, UpdateOutcome::Failed);
    EXPECT_EQ(updateExitCode(printed), 1);
    EXPECT_EQ(out.str(), "");
}

// The ticket reaches the caller before the run can end: patcher-cli's Ctrl-C
// stops the run it was handed.
TEST(UpdateCommandTest, TheStartedRunsTicketStopsIt) {
    auto events = std::make_shared<EventQueue>();
    std::promise<void> stopped;
    // A shared_future can be copied, which lets the lambda that captures it be copied too; a plain
    // future would make it move-only.
    std::shared_future<void> stopSeen = stopped.get_future().share();
    RunService runs(events, [stopSeen](RunKind, UiChannel& channel, std::stop_token stop, VerificationMemory&) {
        // Holds the run until the stop has been requested. Without this wait the run could read
        // its token too early and end as Updated.
        stopSeen.wait();
        if (!stop.stop_requested()) return RunResult(UpdateOutcome::Updated);
        PostStatus(channel, kUpdateStopped);
        return RunResult(UpdateOutcome::Stopped);
    });
    std::ostringstream out;
    // The callback has to be called while the run is still waiting; if the command waited for the
    // run's end first, neither would ever go on.
    const PrintedUpdate printed = runUpdateCommand({out, false, 0}, runs, *events, [&](const RunTicket& ticket) {
        // The request must come before set_value, which releases the run to look at its token.
        ticket.requestStop();
        stopped.set_value();
    });
    EXPECT_EQ(updateExitCode(printed), kStoppedExitCode);
    EXPECT_EQ(out.str(), std::string(kUpdateStopped) + "\n");
}

// Each live line starts with a carriage return and the escape sequence that erases to the end of
// the line. Unlike plain output, a repeated record is drawn again. A status text first erases the
// live line and then ends with a line break, so it stays on screen, and the last live line gets
// its break when the run is over.
TEST(UpdateCommandTest, TerminalRewritesOneLiveLine) {
    std::ostringstream out;
    const int code = exitCodeOf({out, true, 80}, fakeRun([](UiChannel& events) {
                                    PostProgress(events, record(10, 0, 2));
                                    PostProgress(events, record(10, 0, 2));
                                    // Status text is printed as it stands: the backslash stays
                                    // here, while progress lines turn it into a slash.
                                    PostStatus(events, "Echec du telechargement: Data\\f.bin (contenu incorrect)");
                                    PostProgress(events, record(60, 1, 2));
                                    PostReady(events, false);
                                }));
    EXPECT_EQ(code, 1);
    const std::string live10 = "\r\x1b[K10%  10.0 Mo / 100.0 Mo  Data/f.bin";
    EXPECT_EQ(out.str(), live10 + live10 + "\r\x1b[K" + "Echec du telechargement: Data\\f.bin (contenu incorrect)\n" +
                             "\r\x1b[K60%  60.0 Mo / 100.0 Mo  1 / 2 fichiers  Data/f.bin\n");
}

}  // namespace
