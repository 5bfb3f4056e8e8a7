// The check run (verify and repair) against a real HTTP server on 127.0.0.1,
// with a recording channel in place of the page.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/mini_json.h"
#include "support/fake_clock.h"
#include "support/recording_channel.h"
#include "support/release_builder.h"
#include "support/lines.h"
#include "support/release_signing.h"
#include "support/skip_reasons.h"
#include "support/test_certificate.h"
#include "support/temp_dir.h"
#include "support/test_http_server.h"
#include "net/server_manifest.h"
#include "update/check/check_run.h"
#include "update/record/install_record.h"
#include "update/record/trust_state.h"

namespace fs = std::filesystem;

namespace {

class CheckRunTest : public InstallDirTest {
protected:
    const fs::path& dir() const { return install_.dir(); }

    // Serves each body under the path the release gives it, replacing what an earlier call served
    // there. A test that wants a faulty answer must therefore publish first and override the path
    // afterwards.
    void publish(const ReleaseBuilder& release) {
        for (const auto& [path, body] : release.servedFiles()) server.serve(path, TestResponse::text(body));
    }

    PatcherContext context(std::string baseUrl = {}) const {
        PatcherContext context = install_.context(baseUrl.empty() ? server.baseUrl() : std::move(baseUrl));
        context.releaseKey = releaseKey;
        return context;
    }

    // One check run; its status lines, and what it told the page of its examination in `checks`.
    Lines check(bool repair, std::string baseUrl = {}) {
        channel.clear();
        outcome = runCheck(channel, context(std::move(baseUrl)), repair, memory, {.clock = &clock, .http = {}});
        events = channel.events();
        checks.clear();
        for (const UiEvent& e : events)
            if (const auto* finished = e.get<CheckFinished>()) checks.push_back(*finished);
        return channel.statusLines();
    }

    // Keeps one number per ReadyFlag in the order sent, so a test can check the value and also
    // that it came only once.
    std::vector<std::intptr_t> readies() const {
        std::vector<std::intptr_t> out;
        for (const UiEvent& e : events)
            if (const auto* ready = e.get<ReadyFlag>()) out.push_back(ready->canPlay ? 1 : 0);
        return out;
    }

    // A release of 1000 files, installed, then 2 deleted and 1 damaged.
    ReleaseBuilder damagedThousand() {
        ReleaseBuilder release;
        release.version(3).addMany(1000);
        publish(release);
        release.installTo(dir());
        fs::remove(dir() / "Data/file10.res");
        fs::remove(dir() / "Data/file700.res");
        std::string damaged = readFile(dir() / "Data/file333.res");
        damaged[0] = 'X';  // same size, other content
        writeFile(dir() / "Data/file333.res", damaged);
        return release;
    }

    // Gives the size the release lists, not the one on disk, so it also works for a deleted file.
    // An unknown path yields 0, which would make an expected byte count too small rather than fail
    // at once.
    static std::uint64_t sizeOf(const ReleaseBuilder& release, const std::string& path) {
        for (const ReleaseFile& f : release.files())
            if (f.path == path) return f.content.size();
        return 0;
    }

    // Every post but the status lines and progress, as one line each.
    Lines otherPosts() const {
        Lines out;
        for (const UiEvent& e : events) {
            if (const auto* failed = e.get<CheckFailed>())
                out.push_back((failed->mode == CheckMode::Verify ? "verify failed: " : "repair failed: ") +
                              failed->reason);
            if (const auto* reach = e.get<ServerReach>()) out.push_back(reach->reached ? "server:1" : "server:0");
            if (const auto* ready = e.get<ReadyFlag>()) out.push_back(ready->canPlay ? "ready:1" : "ready:0");
        }
        return out;
    }

    TestHttpServer server;
    std::string releaseKey;  // the launcher's built-in key; empty: unsigned
    mutable FakeClock clock;
    RecordingChannel channel;
    VerificationMemory memory;  // the run service's, shared by the fixture's runs
    std::vector<UiEvent> events;
    std::vector<CheckFinished> checks;
    CheckOutcome outcome = CheckOutcome::Failed;  // of the last check
};

TEST_F(CheckRunTest, VerifyFindsTwoMissingAndOneDamagedAmongAThousand) {
    const ReleaseBuilder release = damagedThousand();
    const Lines lines = check(false);
    EXPECT_EQ(lines,
              (Lines{"Verification : connexion au serveur de patch...", "Verification de 1000 fichiers...",
                     "Verification : 500 / 1000 fichiers...", "Verification : 1000 / 1000 fichiers...",
                     "Fichier manquant : Data/file10.res", "Fichier abime : Data/file333.res",
                     "Fichier manquant : Data/file700.res", "997 fichier(s) corrects, 2 manquant(s), 1 abime(s)."}));
    const std::uint64_t bytes =
        sizeOf(release, "Data/file10.res") + sizeOf(release, "Data/file333.res") + sizeOf(release, "Data/file700.res");
    EXPECT_EQ(checks, (std::vector<CheckFinished>{
                          {CheckMode::Verify,
                           1000,
                           997,
                           2,
                           1,
                           bytes,
                           {{"Data/file10.res", true}, {"Data/file333.res", false}, {"Data/file700.res", true}}}}));
    EXPECT_EQ(readies(), (std::vector<std::intptr_t>{0}));  // no client in this release
    EXPECT_EQ(outcome, CheckOutcome::ProblemsFound);

    // The clock stands still: only the records of every 50 files. They count
    // the bytes examined (a missing file's too) against the listed sizes.
    std::uint64_t listed = 0;
    for (const ReleaseFile& f : release.files()) listed += f.content.size();
    const std::vector<ProgressRecord> progress = channel.progress();
    ASSERT_EQ(progress.size(), 20u);
    for (std::size_t i = 0; i < progress.size(); ++i) {
        EXPECT_EQ(progress[i].fileIndex, static_cast<std::int32_t>((i + 1) * 50));
        EXPECT_EQ(progress[i].fileCount, 1000);
        EXPECT_EQ(progress[i].totalBytes, listed);
        EXPECT_EQ(progress[i].percent, static_cast<std::int32_t>(progress[i].downloadedBytes * 100 / listed));
        if (i > 0) {
            EXPECT_GE(progress[i].downloadedBytes, progress[i - 1].downloadedBytes);
        }
    }
    EXPECT_GT(progress.front().downloadedBytes, 0u);
    EXPECT_EQ(progress.back().downloadedBytes, listed);
    EXPECT_EQ(progress.back().percent, 100);
    EXPECT_FALSE(fs::exists(dir() / "Data/file10.res"));  // a verify changes nothing
}

// Verify leaves out what the update leaves out: a listed file at the name
// where another listed file is moved while in use is neither missing nor
// fetched by a repair.
TEST_F(CheckRunTest, AListedFileAtTheSetAsideNameOfAnotherIsNotExamined) {
    ReleaseBuilder release;
    release.version(2).add("Data/a.res", "alpha").add("Data/a.res.old", "shadow");
    publish(release);
    writeFile(dir() / "Data/a.res", "alpha");
    const Lines verified = check(false);
    EXPECT_EQ(verified.back(), "1 fichier(s) corrects.");
    EXPECT_EQ(outcome, CheckOutcome::Intact);
    const Lines repaired = check(true);
    EXPECT_EQ(repaired.back(), "Rien a reparer.");
    EXPECT_EQ(outcome, CheckOutcome::Intact);
    EXPECT_FALSE(fs::exists(dir() / "Data/a.res.old"));
}

TEST_F(CheckRunTest, RepairAfterVerifyReusesItsResultAndFetchesTheThreeFiles) {
    const ReleaseBuilder release = damagedThousand();
    check(false);
    const CheckFinished verified = checks.at(0);
    // A file damaged after the verify stays out of the repair's report: it does
    // not hash again (the update run it calls then finds and fetches that file).
    writeFile(dir() / "Data/file5.res", "damaged later");

    const Lines lines = check(true);
    ASSERT_GE(lines.size(), 7u);
    EXPECT_EQ(lines[0], "Reparation : connexion au serveur de patch...");
    EXPECT_EQ(lines[1], "Reprise du resultat de la verification (3 fichier(s)).");
    // The remembered result still tells the missing from the damaged.
    EXPECT_EQ(lines[2], "Fichier manquant : Data/file10.res");
    EXPECT_EQ(lines[3], "Fichier abime : Data/file333.res");
    EXPECT_EQ(lines[4], "Fichier manquant : Data/file700.res");
    EXPECT_EQ(lines[5], "997 fichier(s) corrects, 2 manquant(s), 1 abime(s).");
    EXPECT_EQ(lines[6], "Retelechargement de 3 fichier(s)...");
    EXPECT_FALSE(has(lines, "Verification de 1000 fichiers..."));
    EXPECT_EQ(lines.back(), "Pret a jouer.");
    CheckFinished expected = verified;
    expected.mode = CheckMode::Repair;
    EXPECT_EQ(checks, std::vector<CheckFinished>{expected});
    EXPECT_EQ(readies(), (std::vector<std::intptr_t>{1}));  // the update run's own
    EXPECT_EQ(outcome, CheckOutcome::Repaired);

    for (const char* path : {"Data/file10.res", "Data/file333.res", "Data/file700.res"})
        EXPECT_EQ(server.requestsFor(std::string("/patch/") + path).size(), 1u) << path;
    EXPECT_EQ(readFile(dir() / "Data/file333.res"), release.files()[333].content);

    EXPECT_EQ(server.requestsFor("/patch/Data/file5.res").size(), 1u);

    // The repair used the memory up: the next repair examines the disk again.
    const Lines again = check(true);
    EXPECT_TRUE(has(again, "Verification de 1000 fichiers..."));
    EXPECT_TRUE(has(again, "1000 fichier(s) corrects."));
    EXPECT_TRUE(has(again, "Rien a reparer."));
    EXPECT_EQ(outcome, CheckOutcome::Intact);
}

// The files and their damage stay the same and only the version goes from 3 to 4. The remembered
// result belongs to version 3, so the repair has to hash again, and it reaches the same counts
// from the disk.
TEST_F(CheckRunTest, ANewManifestVersionForcesANewExamination) {
    ReleaseBuilder release = damagedThousand();
    check(false);
    release.version(4);
    publish(release);
    const Lines lines = check(true);
    EXPECT_TRUE(has(lines, "Verification de 1000 fichiers..."));
    EXPECT_FALSE(has(lines, "Reprise du resultat de la verification (3 fichier(s))."));
    EXPECT_TRUE(has(lines, "997 fichier(s) corrects, 2 manquant(s), 1 abime(s)."));
}

TEST_F(CheckRunTest, RepairDropsOnlyTheBadFilesFromTheRecord) {
    ReleaseBuilder release;
    release.version(2).add("Data/a.res", "alpha").add("Data/b.res", "bravo");
    publish(release);
    release.installTo(dir());
    writeFile(dir() / "Data/b.res", "broken");
    // The server cannot deliver, so the record shows what the repair itself wrote.
    server.serve("/patch/Data/b.res", TestResponse::text("gone", 404));
    writeFile(dir() / "patch_manifest.json", release.manifestText());

    check(true);
    EXPECT_EQ(readFile(dir() / "Data/b.res"), "broken");  // nothing better arrived
    std::size_t position = 0;
    const MiniJson::Value record = MiniJson::parseValue(readFile(dir() / "patch_manifest.json"), position);
    ASSERT_NE(record.find("files"), nullptr);
    const std::string text = readFile(dir() / "patch_manifest.json");
    EXPECT_NE(text.find("Data/a.res"), std::string::npos);
    EXPECT_EQ(text.find("Data/b.res"), std::string::npos);
    EXPECT_EQ(record.find("version")->number(), 2);
}

// A repair replaces a file only with a verified new one: a server that cannot
// deliver, or delivers other bytes, leaves every file as it was, so a damaged
// client can still be started offline and the player's files stay.
TEST_F(CheckRunTest, AFailedRepairLeavesEveryFileAsItWas) {
    struct Case {
        const char* name;
        TestResponse response;
    };
    const Case cases[] = {{"server error", TestResponse::text("unavailable", 503)},
                          {"wrong content", TestResponse::text("not the client at all")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        memory.invalidate();
        ReleaseBuilder release;
        release.version(2)
            .add("Korvale.exe", "the real client")
            .add("Client/zhon.ini", "Width=1920")
            .add("Data/a.res", "alpha");
        publish(release);
        release.installTo(dir());
        writeFile(dir() / "Korvale.exe", "damaged client!");
        writeFile(dir() / "Client/zhon.ini", "Width=2560");
        server.serve("/patch/Korvale.exe", c.response);
        server.serve("/patch/Client/zhon.ini", c.response);

        check(true);
        EXPECT_EQ(readFile(dir() / "Korvale.exe"), "damaged client!");
        EXPECT_EQ(readFile(dir() / "Client/zhon.ini"), "Width=2560");
        EXPECT_EQ(readFile(dir() / "Data/a.res"), "alpha");
        EXPECT_FALSE(fs::exists(dir() / "Korvale.exe.part"));
        EXPECT_EQ(readies(), (std::vector<std::intptr_t>{1}));  // the client is still there to play offline
    }
}

// A repair that can fetch replaces the damaged files with the verified ones.
TEST_F(CheckRunTest, ARepairReplacesDamagedFilesWithVerifiedOnes) {
    ReleaseBuilder release;
    release.version(2).add("Korvale.exe", "the real client").add("Data/a.res", "alpha");
    publish(release);
    release.installTo(dir());
    writeFile(dir() / "Korvale.exe", "damaged client!");
    check(true);
    EXPECT_EQ(readFile(dir() / "Korvale.exe"), "the real client");
    // After a complete repair the local record equals the release's manifest byte for byte, with
    // no entry left out.
    EXPECT_EQ(readFile(dir() / "patch_manifest.json"), release.manifestText());
}

TEST_F(CheckRunTest, AnEmptyFileListHasNothingToCheckOrRepair) {
    ReleaseBuilder release;
    release.version(1);
    publish(release);
    EXPECT_EQ(check(true), (Lines{"Reparation : connexion au serveur de patch...", "Verification de 0 fichiers...",
                                  "0 fichier(s) corrects.", "Rien a reparer."}));
    EXPECT_EQ(checks, (std::vector<CheckFinished>{{CheckMode::Repair, 0, 0, 0, 0, 0, {}}}));
    EXPECT_EQ(readies().size(), 1u);
    EXPECT_TRUE(channel.progress().empty());
}

TEST_F(CheckRunTest, SamplesAreTheFirstFortyInByteOrder) {
    ReleaseBuilder release;
    release.version(1).add("Client\\Data\\a.res", "a").add("say \"hi\".txt", "b").addMany(39, "Model/m");
    publish(release);
    check(false);
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].missing, 41u);
    // Byte order: "C" < "M" < "s"; the 41st ("say ...") is left out.
    const std::vector<CheckSample>& samples = checks[0].samples;
    ASSERT_EQ(samples.size(), 40u);
    EXPECT_EQ(samples[0], (CheckSample{"Client\\Data\\a.res", true}));
    EXPECT_EQ(samples[1], (CheckSample{"Model/m0.res", true}));
    EXPECT_EQ(samples[2], (CheckSample{"Model/m1.res", true}));
    EXPECT_EQ(samples[39], (CheckSample{"Model/m9.res", true}));
}

TEST(ProblemFileLines, NameEachFileUpToTheLimitThenCountTheRest) {
    CheckResult result;
    result.problemPaths = {"Client\\Data\\a.res", "b.res", "c.res", "d.res"};
    result.missingPaths = {"b.res", "d.res"};
    EXPECT_EQ(problemFileLines(result, 3),
              (std::vector<std::string>{"Fichier abime : Client/Data/a.res", "Fichier manquant : b.res",
                                        "Fichier abime : c.res", "... et 1 autre(s)."}));
    EXPECT_EQ(problemFileLines(result, 4).size(), 4u);
    EXPECT_EQ(problemFileLines(CheckResult{}, 40), std::vector<std::string>{});
}

// A clock 60 ms further on at each reading.
class TickingClock final : public StepClock {
public:
    // Adds first and returns the new value, so the readings run 60, 120, 180 ms and so on.
    std::int64_t nowNs() override { return now_ += 60'000'000; }
    // Returns at once, so this clock moves only when it is read.
    void pause(std::chrono::milliseconds) override {}

private:
    std::int64_t now_ = 0;
};

TEST_F(CheckRunTest, ProgressCountsTheBytesOfALargeFileWhileItIsHashed) {
    constexpr std::uint64_t kSize = 5 * 1024 * 1024 + 7;  // six blocks
    ReleaseBuilder release;
    release.version(1).add("big.bin", std::string(kSize, 'b'));
    release.installTo(dir());
    ServerManifest manifest;
    std::string error;
    ASSERT_TRUE(parseManifest(release.manifestText(), manifest, error)) << error;
    TickingClock ticking;
    const CheckResult result = examineInstallation(channel, manifest, dir(), 1, ticking);
    EXPECT_EQ(result.ok, 1u);
    std::vector<std::uint64_t> seen;
    for (const ProgressRecord& record : channel.progress()) seen.push_back(record.downloadedBytes);
    ASSERT_GE(seen.size(), 2u);
    EXPECT_GT(seen.front(), 0u);  // a record while the file was being read
    EXPECT_LT(seen.front(), kSize);
    EXPECT_EQ(seen.back(), kSize);
    EXPECT_EQ(channel.progress().back().totalBytes, kSize);
}

// Both ways of hashing give the same verdicts, over sizes at every block and
// padding edge, files larger than a read piece, and each kind of damage.
class ExamineHashingTest : public CheckRunTest, public testing::WithParamInterface<ExamineHashing> {};

TEST_P(ExamineHashingTest, EveryFileGetsTheVerdictOfItsBytes) {
    ReleaseBuilder release;
    release.version(1);
    std::vector<std::string> names;
    for (const std::size_t size :
         {0u, 1u, 55u, 56u, 63u, 64u, 65u, 119u, 120u, 128u, 4096u, 32768u, 65536u, 65537u, 300001u, 1u << 20}) {
        std::string content(size, '\0');
        for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>((i * 7 + size) & 0xFF);
        names.push_back("Data/size" + std::to_string(size) + ".bin");
        release.add(names.back(), content);
    }
    release.addMany(300);
    release.installTo(dir());
    // The last byte changed (it lies in the padded end's block), the first byte
    // of a file larger than a piece, one byte too many, a file gone and a
    // folder in a file's place.
    auto flipByte = [&](const std::string& name, std::size_t at) {
        std::string bytes = readFile(dir() / name);
        bytes[at] = static_cast<char>(bytes[at] ^ 1);
        writeFile(dir() / name, bytes);
    };
    flipByte("Data/size55.bin", 54);
    flipByte("Data/size120.bin", 119);
    flipByte("Data/size300001.bin", 0);
    flipByte("Data/size65536.bin", 65535);
    writeFile(dir() / "Data/size64.bin", readFile(dir() / "Data/size64.bin") + "x");
    fs::remove(dir() / "Data/file7.res");
    fs::remove(dir() / "Data/size0.bin");
    fs::create_directory(dir() / "Data/size0.bin");
    fs::remove(dir() / "Data/size1.bin");

    ServerManifest manifest;
    std::string error;
    ASSERT_TRUE(parseManifest(release.manifestText(), manifest, error)) << error;
    const CheckResult result = examineInstallation(channel, manifest, dir(), 3, clock, GetParam());
    EXPECT_EQ(
        result.problemPaths,
        (std::vector<std::string>{"Data/file7.res", "Data/size0.bin", "Data/size1.bin", "Data/size120.bin",
                                  "Data/size300001.bin", "Data/size55.bin", "Data/size64.bin", "Data/size65536.bin"}));
    EXPECT_EQ(result.missingPaths, (std::vector<std::string>{"Data/file7.res", "Data/size1.bin"}));
    EXPECT_EQ(result.ok, 316u - 8u);
    EXPECT_EQ(channel.progress().back().downloadedBytes, channel.progress().back().totalBytes);
}

// The test runs once for each way against written-out verdicts, so a mistake shared by both ways
// would show as well, which comparing them with each other would not reveal.
INSTANTIATE_TEST_SUITE_P(Ways, ExamineHashingTest,
                         testing::Values(ExamineHashing::VectorLanesWherePossible, ExamineHashing::OneFileAtATime),
                         [](const testing::TestParamInfo<ExamineHashing>& row) {
                             return row.param == ExamineHashing::OneFileAtATime ? "OneFileAtATime" : "Lanes";
                         });

TEST_F(CheckRunTest, UnsafePathsAreNeitherCountedNorDeleted) {
    writeFile(dir().parent_path() / "outside-check.txt", "keep");
    ReleaseBuilder release;
    release.version(1)
        .add("../outside-check.txt", "x")
        .add("/etc/hostname", "x")
        .add("C:evil", "x")
        .add("ok.txt", "ok");
    release.add("CON", "x").add("Model/NUL.txt", "x");  // devices on Windows: reading CON waits for the keyboard
    publish(release);
    check(true);
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].total, 1u);
    EXPECT_EQ(checks[0].ok, 0u);
    EXPECT_EQ(checks[0].missing, 1u);
    EXPECT_EQ(readFile(dir().parent_path() / "outside-check.txt"), "keep");
    fs::remove(dir().parent_path() / "outside-check.txt");
}

struct ErrorCase {
    const char* name;
    int how;  // 0: malformed base URL, 1: nobody listening, 2: manifest missing, 3: not JSON
    const char* status;
    const char* error;
};

class CheckRunErrors : public CheckRunTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(CheckRunErrors, ShowTheErrorForm) {
    const ErrorCase& c = GetParam();
    std::string baseUrl;
    if (c.how == 0) baseUrl = "htp:/nowhere";
    if (c.how == 1) baseUrl = "http://127.0.0.1:" + std::to_string(unusedLocalPort());
    if (c.how == 2) server.serve("/patch/version.json", TestResponse::text("no", 404));
    if (c.how == 3) server.serve("/patch/version.json", TestResponse::text("{\"version\":"));
    if (c.how == 4) server.serve("/patch/version.json", TestResponse::text("busy", 503));
    writeFile(dir() / "Korvale.exe", "client");

    channel.clear();
    EXPECT_EQ(runCheck(channel, context(baseUrl), false, memory), CheckOutcome::Failed);

    const Lines lines = channel.statusLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Verification : connexion au serveur de patch...");
    if (c.status) {
        EXPECT_EQ(lines[1], c.status);
    }
    std::vector<std::string> described;
    for (const UiEvent& e : channel.events()) {
        if (const auto* failed = e.get<CheckFailed>())
            described.push_back((failed->mode == CheckMode::Verify ? "verify failed: " : "repair failed: ") +
                                failed->reason);
        if (const auto* reach = e.get<ServerReach>()) described.push_back(reach->reached ? "server:1" : "server:0");
        if (const auto* ready = e.get<ReadyFlag>()) described.push_back(ready->canPlay ? "ready:1" : "ready:0");
    }
    EXPECT_EQ(described, (Lines{"server:0", std::string("verify failed: ") + c.error, "ready:1"}));
}

INSTANTIATE_TEST_SUITE_P(
    Errors, CheckRunErrors,
    ::testing::Values(ErrorCase{"malformedUrl", 0, "URL de patch invalide: htp:/nowhere", "serveur injoignable"},
                      ErrorCase{"unreachable", 1, "Impossible de lire le manifeste de patch.", "manifeste illisible"},
                      ErrorCase{"missing", 2, "Impossible de lire le manifeste de patch.", "manifeste illisible"},
                      ErrorCase{"notJson", 3, "Impossible de lire le manifeste de patch.", "manifeste illisible"},
                      ErrorCase{"serverError", 4, "Serveur de patch en erreur (503).", "erreur du serveur (503)"}),
    [](const auto& param) { return std::string(param.param.name); });

#ifndef _WIN32
// With release 2 in place (recorded, or only remembered as accepted), a
// signed release 1 served again, or another signing of release 2, is no
// measure of the installed files: verify and repair refuse it as the update
// run does, and change nothing.
TEST_F(CheckRunTest, AnOlderOrResignedManifestIsRefusedByVerifyAndRepair) {
    releaseKey = readTestKey("release-test-key.pub.pem");
    ReleaseBuilder v1, v2, v2Again;
    v1.version(1).add("Korvale.exe", "client v1").add("Data/a.res", "alpha v1");
    v2.version(2).add("Korvale.exe", "client v2").add("Data/a.res", "alpha v2");
    v2Again.version(2).add("Korvale.exe", "client v2, signed again").add("Data/a.res", "alpha v2");
    auto publishSigned = [&](const ReleaseBuilder& release) {
        publish(release);
        server.serve("/patch/version.json.sig",
                     TestResponse::text(signWith("release-test-key.pem", release.manifestText())));
    };
    struct Refused {
        const char* name;
        bool recorded;  // false: no record, the version only in the launcher's state
        const ReleaseBuilder& served;
        std::string_view why;
    };
    const Refused cases[] = {
        {"older, recorded", true, v1, kOlderManifest},
        {"older, remembered", false, v1, kOlderManifest},
        {"the installed version signed again", false, v2Again, kResignedManifest},
    };
    for (const Refused& c : cases) {
        for (const bool repair : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (repair ? ", repair" : ", verify"));
            fs::remove(dir() / kInstallRecordName);
            fs::remove(dir() / kTrustStateName);
            v2.installTo(dir());
            if (c.recorded)
                writeFile(dir() / kInstallRecordName, v2.manifestText());
            else
                ASSERT_TRUE(noteAcceptedVersion(dir(), releaseKey, 2, manifestDigestOf(v2.manifestText())));
            publishSigned(c.served);
            memory.invalidate();
            const std::size_t requestsBefore = server.requests().size();

            EXPECT_EQ(check(repair), (Lines{repair ? "Reparation : connexion au serveur de patch..."
                                                   : "Verification : connexion au serveur de patch...",
                                            std::string(c.why)}));
            EXPECT_EQ(otherPosts(),
                      (Lines{"server:1", std::string(repair ? "repair" : "verify") + " failed: manifeste illisible",
                             "ready:1"}));
            EXPECT_EQ(outcome, CheckOutcome::Failed);
            // The probes for root/2.json and timestamp.json, then the manifest and its signature.
            EXPECT_EQ(server.requests().size(), requestsBefore + 4);
            EXPECT_EQ(readFile(dir() / "Korvale.exe"), "client v2");
            EXPECT_EQ(readFile(dir() / "Data/a.res"), "alpha v2");
        }
    }
    // The installed release itself is examined as ever, and once found intact
    // it is remembered, with its manifest, as the update run remembers it.
    fs::remove(dir() / kInstallRecordName);
    fs::remove(dir() / kTrustStateName);
    publishSigned(v2);
    check(false);
    EXPECT_EQ(outcome, CheckOutcome::Intact);
    EXPECT_EQ(highestAcceptedVersion(dir(), releaseKey), 2);
    EXPECT_EQ(acceptedManifestDigest(dir(), releaseKey), manifestDigestOf(v2.manifestText()));
}
#endif

// A repair while a newer patcher is published (over TLS, where the update run
// takes one) repairs the game files and leaves the patcher to the update run:
// it once ended at the patcher's download, every time, and repaired nothing.
TEST(RepairWithANewerPatcher, RepairsTheGameFilesAndFetchesNoPatcher) {
    if (!testTlsAvailable()) GTEST_SKIP() << kNoTlsServer;
    TempDir certDir;
    const TestCertificate certificate = makeTestCertificate(certDir.path());
    ScopedSystemTrust trust(certificate);  // Windows: WinHTTP trusts the system store only
    if (!trust.seenBySystem()) GTEST_SKIP() << kLateRoot;
    TestHttpServer server(certificate);
    TestInstallDir install;
    ReleaseBuilder release;
    release.version(2).add("Korvale.exe", "the real client").add("Data/a.res", "alpha");
    release.patcher(27, "bin/Patcher27.exe").member("patcherSha256", "\"" + sha256Hex("new patcher") + "\"");
    for (const auto& [path, body] : release.servedFiles()) server.serve(path, TestResponse::text(body));
    server.serve("/patch/bin/Patcher27.exe", TestResponse::text("new patcher"));
    release.installTo(install.dir());
    writeFile(install.dir() / "Data/a.res", "damaged");

    RecordingChannel channel;
    VerificationMemory memory;
    FakeClock clock;
    HttpSessionOptions http;
    http.caFile = certificate.certificate;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        EXPECT_EQ(runCheck(channel, install.context(server.baseUrl()), true, memory, {.clock = &clock, .http = http}),
                  run == 0 ? CheckOutcome::Repaired : CheckOutcome::Intact);
        EXPECT_EQ(readFile(install.dir() / "Data/a.res"), "alpha");
        EXPECT_FALSE(has(channel.statusLines(), "Mise a jour du patcher..."));
        channel.clear();
    }
    EXPECT_TRUE(server.requestsFor("/patch/bin/Patcher27.exe").empty());
    EXPECT_FALSE(fs::exists(install.dir() / "Patcher.new.exe"));
}

}  // namespace
