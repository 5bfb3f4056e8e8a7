/*
 * Checks the text and button states that a view model derives from the messages sent to the page,
 * and the wording used when the web view is lost. The view model tests feed messages through show,
 * in order, and then read the resulting strings and flags, so each expectation depends on what was
 * shown before it. The web view tests need no model: they turn a failed step and its code into a
 * line for the player and a line for the log.
 */
#include "ui/fallback_view_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The three flags are compared as one value, so a failing case reports the whole button state at
// once.
struct Buttons {
    bool play;
    bool retry;
    bool check;
    friend bool operator==(const Buttons&, const Buttons&) = default;
};

// Lets GoogleTest print a mismatch as named flags instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Buttons& b) {
    return out << "play " << b.play << ", retry " << b.retry << ", check " << b.check;
}

Buttons buttonsOf(const FallbackViewModel& model) {
    return {model.playEnabled(), model.retryEnabled(), model.checkEnabled()};
}

// Replays the messages in order on a fresh model, so no state passes from one case to the next.
FallbackViewModel shown(const std::vector<PageMessage>& messages) {
    FallbackViewModel model;
    for (const PageMessage& message : messages) model.show(message);
    return model;
}

struct ButtonCase {
    const char* name;
    std::vector<PageMessage> messages;
    // When true, runStarted is called after the messages, to check that a new run turns off the
    // buttons the previous result had turned on.
    bool runStartedAfter;
    Buttons expected;
};

// The buttons follow the page's rules: nothing but QUITTER while a run goes
// on, JOUER once a run allowed play, REESSAYER once one did not.
TEST(FallbackViewModelTest, ButtonsFollowTheRuns) {
    // A run's end is told by ReadyFlag: true gives play and check, false gives retry and check.
    // With two flags in a row the later one decides. CheckFinished alone leaves all three buttons
    // off, as a status line does.
    const ButtonCase cases[] = {
        {"first run going on", {StatusText{"Verification..."}}, false, {false, false, false}},
        {"run ended playable", {ReadyFlag{true}}, false, {true, false, true}},
        {"run ended unplayable", {ReadyFlag{false}}, false, {false, true, true}},
        {"retry started after a failure", {ReadyFlag{false}}, true, {false, false, false}},
        {"verify started from playable", {ReadyFlag{true}}, true, {false, false, false}},
        {"second run ended playable", {ReadyFlag{false}, ReadyFlag{true}}, false, {true, false, true}},
        {"check results end no run", {CheckFinished{}}, false, {false, false, false}},
    };
    for (const ButtonCase& c : cases) {
        FallbackViewModel model = shown(c.messages);
        if (c.runStartedAfter) model.runStarted();
        EXPECT_EQ(buttonsOf(model), c.expected) << c.name;
    }
}

TEST(FallbackViewModelTest, ShowsTheLatestOfEachKind) {
    // The figures are chosen to give short exact text: 1572864 / 1048576 is 1.5 Mo, 3145728 gives
    // 3.0 Mo, and 80 seconds read as 1 min 20 s. The backslashes of the path are shown as slashes.
    ProgressRecord record;
    record.percent = 42;
    record.downloadedBytes = 1572864;
    record.totalBytes = 3145728;
    record.speed = 1048576;
    record.secondsLeft = 80;
    record.fileIndex = 3;
    record.fileCount = 7;
    record.currentFile = "Data\\maps\\a.res";
    // Status and server reach are each sent twice with different values, so keeping the first one
    // would fail. The window state and the news come last and must leave these lines as they are.
    const FallbackViewModel model =
        shown({StatusText{"Telechargement..."}, VersionPair{12, 13}, ServerReach{false}, ServerReach{true},
               ProgressUpdate{record}, StatusText{"Installation..."}, WindowState{true}, NewsArrived{}});
    EXPECT_EQ(model.status(), "Installation...");
    EXPECT_EQ(model.percent(), 42);
    EXPECT_EQ(model.progress(),
              "42%  1.5 Mo / 3.0 Mo  1.0 Mo/s  1 min 20 s restantes  3 / 7 fichiers  Data/maps/a.res");
    EXPECT_EQ(model.versions(), "Version installee : 12   Derniere version : 13");
    EXPECT_EQ(model.server(), "Serveur : En ligne");
}

TEST(FallbackViewModelTest, StartsEmptyAndKeepsPercentInRange) {
    FallbackViewModel model;
    EXPECT_EQ(model.status(), "");
    EXPECT_EQ(model.progress(), "");
    EXPECT_EQ(model.versions(), "Version installee : -   Derniere version : -");
    EXPECT_EQ(model.server(), "Serveur : -");
    model.show(ServerReach{false});
    EXPECT_EQ(model.server(), "Serveur : Hors ligne");
    // An installed version of 0 is shown as a dash, just like a version not yet received, while
    // the latest one appears as 9.
    model.show(VersionPair{0, 9});
    EXPECT_EQ(model.versions(), "Version installee : -   Derniere version : 9");

    ProgressRecord record;
    // Values outside 0 to 100 are brought to the nearer end: 150 gives 100 and -3 gives 0. The
    // upper bound itself passes unchanged.
    for (const auto& [given, expected] : {std::pair{150, 100}, std::pair{-3, 0}, std::pair{100, 100}}) {
        record.percent = given;
        model.show(ProgressUpdate{record});
        EXPECT_EQ(model.percent(), expected) << given;
    }
}

struct CheckCase {
    const char* name;
    // Holds either check result, finished or failed, so both kinds go through the same loop.
    PageMessage message;
    const char* expected;
};

// Builds a result over 10 files in which the correct count is what remains: 1 missing and 6
// corrupt leave 3. Keep missing plus corrupt at 10 or less, or that count loses its meaning.
CheckFinished checkOf(CheckMode mode, std::uint32_t missing, std::uint32_t corrupt, std::vector<CheckSample> samples) {
    CheckFinished check;
    check.mode = mode;
    check.total = 10;
    check.missing = missing;
    check.corrupt = corrupt;
    check.ok = check.total - missing - corrupt;
    // 2097152 bytes is the 2.0 Mo of the expected texts; a check without problems has nothing to
    // fetch.
    check.bytes = missing + corrupt ? 2097152 : 0;
    check.samples = std::move(samples);
    return check;
}

TEST(FallbackViewModelTest, ShowsTheCheckCountsAndTheFirstProblemFiles) {
    // Two more than the five names the text lists. The flag marks a missing file (manquant); the
    // others are shown as damaged (abime).
    const std::vector<CheckSample> seven = {{"a", true},  {"b", false}, {"c", false}, {"d", false},
                                            {"e", false}, {"f", false}, {"g", false}};
    // The closing "autre(s)" count comes from the problem counts, not from the number of samples:
    // 1 + 6 problems less 5 names leave 2, and 3 problems with a single sample also leave 2. In
    // repair mode the text gives the files to put back and their size, without names.
    const CheckCase cases[] = {
        {"intact", checkOf(CheckMode::Verify, 0, 0, {}), "10 fichier(s) controle(s), aucun probleme."},
        {"problems named with their state",
         checkOf(CheckMode::Verify, 1, 1, {{"Data\\a.res", true}, {"Locale/fr/Général été.txt", false}}),
         "8 correct(s), 1 manquant(s), 1 abime(s) sur 10 (2.0 Mo). REPARER les remet en place.\n"
         "manquant  Data/a.res\nabime  Locale/fr/Général été.txt"},
        {"more problems than shown", checkOf(CheckMode::Verify, 1, 6, seven),
         "3 correct(s), 1 manquant(s), 6 abime(s) sur 10 (2.0 Mo). REPARER les remet en place.\n"
         "manquant  a\nabime  b\nabime  c\nabime  d\nabime  e\n... et 2 autre(s)."},
        {"fewer samples than problems", checkOf(CheckMode::Verify, 0, 3, {{"x", false}}),
         "7 correct(s), 0 manquant(s), 3 abime(s) sur 10 (2.0 Mo). REPARER les remet en place.\n"
         "abime  x\n... et 2 autre(s)."},
        {"repair under way", checkOf(CheckMode::Repair, 2, 0, {}),
         "Reparation : 2 fichier(s) a remettre en place (2.0 Mo)."},
        {"manifest unreadable", CheckFailed{CheckMode::Verify, "serveur injoignable"}, "Echec : serveur injoignable"},
    };
    for (const CheckCase& c : cases) EXPECT_EQ(shown({c.message}).check(), c.expected) << c.name;
}

struct LossCase {
    const char* name;
    WebViewLoss loss;
    const char* line;
    const char* log;
};

// The line names what is wrong; the log keeps the step and the code.
TEST(WebViewLossTest, NamesTheRealCause) {
    using Step = WebViewLoss::Step;
    // The step alone does not settle the sentence: three Environment cases differ only by code and
    // give three different causes, and so do the two Loader cases. A process that ended carries
    // code 0, which the log still writes with eight digits.
    const LossCase cases[] = {
        {"no runtime",
         {Step::Environment, 0x80070002},
         "Le lanceur complet a besoin du runtime Microsoft Edge WebView2, absent de ce PC.",
         "webview2: environment failed, code 0x80070002"},
        {"profile folder not writable",
         {Step::Environment, 0x80070005},
         "Le dossier WebView2Data du lanceur n'est pas accessible en ecriture : le lanceur complet ne peut pas "
         "s'afficher.",
         "webview2: environment failed, code 0x80070005"},
        {"no loader",
         {Step::Loader, 0x8007007E},
         "WebView2Loader.dll manque a cote de Patcher.exe : le lanceur complet ne peut pas s'afficher.",
         "webview2: loader failed, code 0x8007007E"},
        {"broken loader",
         {Step::Loader, 0x800700C1},
         "WebView2Loader.dll est illisible : le lanceur complet ne peut pas s'afficher.",
         "webview2: loader failed, code 0x800700C1"},
        {"runtime that does not start",
         {Step::Environment, 0x80004005},
         "Le lanceur complet a besoin du runtime Microsoft Edge WebView2, qui n'a pas pu demarrer.",
         "webview2: environment failed, code 0x80004005"},
        {"no controller",
         {Step::Controller, 0x8007139F},
         "Le lanceur complet a besoin du runtime Microsoft Edge WebView2, dont la vue n'a pas pu etre creee.",
         "webview2: controller failed, code 0x8007139F"},
        {"browser process ended",
         {Step::Process, 0},
         "Le lanceur complet a besoin du runtime Microsoft Edge WebView2, qui s'est arrete.",
         "webview2: process failed, code 0x00000000"},
    };
    for (const LossCase& c : cases) {
        EXPECT_EQ(webViewLossLine(c.loss), c.line) << c.name;
        // Only the beginning is compared, so the log line may carry more after the code.
        EXPECT_TRUE(webViewLossLogLine(c.loss).starts_with(c.log)) << c.name << ": " << webViewLossLogLine(c.loss);
    }
}

}  // namespace
