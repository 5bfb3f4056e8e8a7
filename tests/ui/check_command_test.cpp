// patcher-cli verify and repair: exit status from the check run's outcome, and
// how patcher-cli ends after a run that fetched a new patcher.

#include "ui/check_command.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/recording_channel.h"
#include "support/temp_dir.h"
#include "update/launch/self_update_swap.h"

namespace fs = std::filesystem;

namespace {

// A callback stands in for the real check: it posts one status line and returns the outcome of the
// case. Each case then follows that outcome through runCheckCommand and on to its exit code,
// without any game files.
TEST(CheckCommand, ExitsZeroOnlyWhenIntactOrRepaired) {
    struct ExitCase {
        const char* name;
        CheckOutcome outcome;
        int expected;
    };
    const ExitCase cases[] = {
        {"intact", CheckOutcome::Intact, 0},
        {"damaged", CheckOutcome::ProblemsFound, 1},
        {"no manifest", CheckOutcome::Failed, 1},
        {"repaired", CheckOutcome::Repaired, 0},
        {"re-download incomplete", CheckOutcome::RepairIncomplete, 1},
        {"new patcher", CheckOutcome::SelfUpdatePending, kSelfUpdateExitCode},
        {"stopped", CheckOutcome::Stopped, kStoppedExitCode},
    };
    for (const ExitCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream out;
        auto events = std::make_shared<EventQueue>();
        // The service and runCheckCommand share one event queue, which is how the posted status
        // reaches `out`. The callback holds `c` by reference, so the service must not outlive its
        // turn of the loop.
        RunService runs(events, [&c](RunKind kind, UiChannel& channel, std::stop_token, VerificationMemory&) {
            EXPECT_EQ(kind, RunKind::Repair);
            PostStatus(channel, "Verification de 2 fichiers...");
            return RunResult(c.outcome);
        });
        // The `true` asks for a repair, which the callback confirms by the run kind it receives.
        const CheckOutcome outcome = runCheckCommand({out}, true, runs, *events);
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(checkExitCode(outcome), c.expected);
        // The whole stream is compared: the status and one line break, with nothing added for the
        // outcome.
        EXPECT_EQ(out.str(), "Verification de 2 fichiers...\n");
    }
}

// Keeps each message as "caption: text" instead of opening a window, so a test can check both
// parts, and their order over several calls, in one comparison.
class RecordingMessageBox final : public ErrorMessageBox {
public:
    void showError(const WideString& caption, const WideString& text) override {
        shown.push_back(wideToUtf8(caption) + ": " + wideToUtf8(text));
    }
    std::vector<std::string> shown;
};

// The installed launcher is patcherExecutableName(): Patcher, or Patcher.exe on Windows.
class ExitAfterRunTest : public ::testing::Test {
protected:
    TempDir dir;
    RecordingMessageBox box;
};

// The first argument is the run's own code, the second says whether a new patcher was fetched, and
// the third is the code for an installed one. With `false` even a Patcher.new.exe lying in the
// folder is left alone.
TEST_F(ExitAfterRunTest, WithoutANewPatcherTheRunsOwnCodeStands) {
    writeFile(dir / "Patcher.new.exe", "new");
    EXPECT_EQ(exitAfterRun(1, false, 3, dir.path(), box), 1);
    EXPECT_TRUE(fs::exists(dir / "Patcher.new.exe"));
}

TEST_F(ExitAfterRunTest, ANewPatcherReplacesTheInstalledLauncher) {
    writeFile(dir / patcherExecutableName(), "old");
    writeFile(dir / "Patcher.new.exe", "new");
    EXPECT_EQ(exitAfterRun(1, true, 3, dir.path(), box), 3);
    EXPECT_EQ(readFile(dir / patcherExecutableName()), "new");
    EXPECT_EQ(readFile(dir / "Patcher.old.exe"), "old");
    EXPECT_TRUE(box.shown.empty());
}

// A swap that failed installed nothing: the run's own code stands, never the
// code of an installed patcher.
TEST_F(ExitAfterRunTest, AFailedSwapShowsItsMessageAndEndsWithTheRunsOwnCode) {
    writeFile(dir / "Patcher.new.exe", "new");  // no installed launcher to set aside
    // Two different codes show that the run's code is passed through and not a fixed one; each
    // call adds its own message.
    EXPECT_EQ(exitAfterRun(0, true, 3, dir.path(), box), 0);
    EXPECT_EQ(exitAfterRun(1, true, 3, dir.path(), box), 1);
    EXPECT_EQ(box.shown, (std::vector<std::string>{
                             "KorvaleMMO Patcher v26: Impossible de remplacer le patcher (fichier verrouille).",
                             "KorvaleMMO Patcher v26: Impossible de remplacer le patcher (fichier verrouille)."}));
    // Now the launcher is there and the new file is not. The message differs, and the launcher
    // must keep its place and content, or the player would be left without one.
    writeFile(dir / patcherExecutableName(), "old");
    fs::remove(dir / "Patcher.new.exe");
    EXPECT_EQ(exitAfterRun(1, true, 3, dir.path(), box), 1);
    EXPECT_EQ(box.shown.back(), "KorvaleMMO Patcher v26: Mise a jour du patcher incomplete, relance annulee.");
    EXPECT_EQ(readFile(dir / patcherExecutableName()), "old");
}

}  // namespace
