// patcher-cli verify and repair: exit status from what the check run posted, and
// how patcher-cli ends after a run that fetched a new patcher.

#include "ui/check_command.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "update/busy_flag.h"
#include "update/self_update_swap.h"

namespace fs = std::filesystem;

namespace {

UiEvent status(std::string text) {
    UiEvent e;
    e.kind = UiEvent::Kind::Status;
    e.text = std::move(text);
    return e;
}
UiEvent page(std::string json) {
    UiEvent e;
    e.kind = UiEvent::Kind::PageMessage;
    e.text = std::move(json);
    return e;
}
UiEvent ready(bool canPlay) {
    UiEvent e;
    e.kind = UiEvent::Kind::Ready;
    e.wParam = canPlay ? 1 : 0;
    return e;
}

const std::string kClean = R"({"type":"check","mode":"verify","done":true,"total":2,"ok":2,"missing":0,"corrupt":0,"bytes":0,"samples":[]})";
const std::string kDamaged = R"({"type":"check","mode":"repair","done":true,"total":2,"ok":1,"missing":0,"corrupt":1,"bytes":5,"samples":["a"]})";
const std::string kError = R"({"type":"check","mode":"verify","done":true,"error":"manifeste illisible"})";

struct ExitCase {
    const char* name;
    bool repair;
    std::vector<UiEvent> posts;
    int expected;
};

TEST(CheckCommand, ExitsZeroOnlyWhenIntactOrRepaired) {
    const ExitCase cases[] = {
        {"intact", false, {page(kClean), ready(true)}, 0},
        {"damaged", false, {page(kDamaged), ready(true)}, 1},
        {"no manifest", false, {status("Impossible de lire le manifeste de patch."), page(kError), ready(true)}, 1},
        {"repaired", true, {page(kDamaged), status("Retelechargement de 1 fichier(s)..."), status("Pret a jouer."), ready(true)}, 0},
        {"nothing to repair", true, {page(kClean), status("Rien a reparer."), ready(false)}, 0},
        {"re-download failed", true, {page(kDamaged), status("Echec du telechargement de a"), ready(true)}, 1},
        {"server lost before the re-download", true,
         {page(kDamaged), status("Hors ligne : utilisation des fichiers deja installes."), ready(true)}, 1},
    };
    for (const ExitCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream out;
        const UpdateCommandOutput output{out};
        auto watch = std::make_shared<RunWatch>();
        const std::vector<UiEvent> posts = c.posts;
        const int code = runCheckCommand(output, c.repair,
                                         [posts](UiChannel& events, bool) {
                                             for (const UiEvent& e : posts) events.post(e);
                                             BusyFlag::clear();
                                         },
                                         watch);
        EXPECT_EQ(code, c.expected);
        EXPECT_FALSE(watch->selfUpdatePosted());
    }
}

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
    void selfUpdate() {
        UiEvent e;
        e.kind = UiEvent::Kind::ApplySelfUpdate;
        watch.note(e);
    }
    TempDir dir;
    RunWatch watch;
    RecordingMessageBox box;
};

TEST_F(ExitAfterRunTest, WithoutANewPatcherTheRunsOwnCodeStands) {
    writeFile(dir / "Patcher.new.exe", "new");
    EXPECT_EQ(exitAfterRun(1, watch, 3, dir.path(), box), 1);
    EXPECT_TRUE(fs::exists(dir / "Patcher.new.exe"));
}

TEST_F(ExitAfterRunTest, ANewPatcherReplacesTheInstalledLauncher) {
    writeFile(dir / patcherExecutableName(), "old");
    writeFile(dir / "Patcher.new.exe", "new");
    selfUpdate();
    EXPECT_EQ(exitAfterRun(1, watch, 3, dir.path(), box), 3);
    EXPECT_EQ(readFile(dir / patcherExecutableName()), "new");
    EXPECT_EQ(readFile(dir / "Patcher.old.exe"), "old");
    EXPECT_TRUE(box.shown.empty());
}

TEST_F(ExitAfterRunTest, AFailedSwapShowsItsMessageAndStillEndsWithTheSelfUpdateCode) {
    writeFile(dir / "Patcher.new.exe", "new");   // no installed launcher to set aside
    selfUpdate();
    EXPECT_EQ(exitAfterRun(0, watch, 3, dir.path(), box), 3);
    EXPECT_EQ(box.shown, (std::vector<std::string>{
                             "KorvaleMMO Patcher v26: Impossible de remplacer le patcher (fichier verrouille)."}));
    writeFile(dir / patcherExecutableName(), "old");
    fs::remove(dir / "Patcher.new.exe");
    EXPECT_EQ(exitAfterRun(0, watch, 0, dir.path(), box), 0);
    EXPECT_EQ(box.shown.back(), "KorvaleMMO Patcher v26: Mise a jour du patcher incomplete, relance annulee.");
    EXPECT_EQ(readFile(dir / patcherExecutableName()), "old");
}

}  // namespace
