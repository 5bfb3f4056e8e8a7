// Verify and repair end to end: patcher-cli verify|repair for people, and the
// page commands "verify" and "repair" through patcher-cli --stdio.

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "cli_fixture.h"
#include "support/lines.h"

namespace {

class VerifyRepairE2eTest : public PatcherCliTest {
protected:
    // 41 files installed by an update, then one deleted and one damaged.
    ReleaseBuilder installedThenDamaged() {
        ReleaseBuilder release;
        release.version(4).addMany(40).add("Client\\Data\\c.res", "client data");
        publish(release);
        runOnce();
        damage();
        return release;
    }

    void damage() {
        fs::remove(install / "Data/file7.res");
        writeFile(install / "Client\\Data\\c.res", "damaged!!!!");  // same size
    }

    // The run gate opens just after a run's ready message: a command sent
    // at once may still be refused, and is sent again until a run starts. The
    // lines read up to that run's first status line.
    static Lines sendUntilAccepted(CliProcess& cli, const std::string& command) {
        Lines seen;
        for (int attempt = 0; attempt < 100; ++attempt) {
            cli.send(command);
            const Lines lines = cli.linesThrough(R"({"type":"status")");
            seen.insert(seen.end(), lines.begin(), lines.end());
            if (lines.empty() || lines.back().find("Une operation est deja en cours.") == std::string::npos) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return seen;
    }

    Lines command(const char* name, int expectedExit) {
        CliProcess cli({"--dir", install.string(), name});
        Lines lines = cli.rest();
        EXPECT_EQ(cli.wait(), expectedExit) << name;
        return lines;
    }
};

TEST_F(VerifyRepairE2eTest, VerifyReportsRepairMendsAndBothExitAsTheyShould) {
    const ReleaseBuilder release = installedThenDamaged();
    Lines lines = command("verify", 1);
    EXPECT_EQ(lines.front(), "Verification : connexion au serveur de patch...");
    EXPECT_TRUE(has(lines, "Verification de 41 fichiers...")) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines.back(), "39 fichier(s) corrects, 1 manquant(s), 1 abime(s).");
    // Each bad file on a line of its own, just before the summary.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 3], "Fichier abime : Client/Data/c.res");
    EXPECT_EQ(lines[lines.size() - 2], "Fichier manquant : Data/file7.res");
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.rfind("100%", 0) == 0 && l.find("41 / 41") != std::string::npos;
    })) << ::testing::PrintToString(lines);

    lines = command("repair", 0);
    EXPECT_TRUE(has(lines, "Retelechargement de 2 fichier(s)..."));
    EXPECT_EQ(lines.back(), "Pret a jouer.");
    EXPECT_EQ(readFile(install / "Data/file7.res"), release.files()[7].content);
    EXPECT_EQ(readFile(install / "Client\\Data\\c.res"), "client data");

    lines = command("verify", 0);
    EXPECT_EQ(lines.back(), "41 fichier(s) corrects.");
    lines = command("repair", 0);
    EXPECT_EQ(lines.back(), "Rien a reparer.");
}

TEST_F(VerifyRepairE2eTest, CheckErrorsExitWithOne) {
    writeConfig("http://127.0.0.1:" + std::to_string(unusedLocalPort()));
    EXPECT_EQ(command("verify", 1),
              (Lines{"Verification : connexion au serveur de patch...", "Impossible de lire le manifeste de patch."}));
    writeConfig("not a url");
    const Lines lines = command("repair", 1);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Reparation : connexion au serveur de patch...");
}

TEST_F(VerifyRepairE2eTest, RepairWhoseDownloadFailsExitsWithOne) {
    installedThenDamaged();
    server.serve("/patch/Data/file7.res", TestResponse::text("gone", 404));
    const Lines lines = command("repair", 1);
    EXPECT_TRUE(has(lines, "Retelechargement de 2 fichier(s)..."));
    EXPECT_FALSE(has(lines, "Pret a jouer."));
}

TEST_F(VerifyRepairE2eTest, PageCommandsRefuseWhileBusyAndARepairReusesTheVerify) {
    ReleaseBuilder release;
    release.version(4).addMany(40).add("Client\\Data\\c.res", "client data");
    publish(release);
    runOnce();
    // Every manifest request now takes a while, so commands meet runs in progress.
    TestResponse slow = TestResponse::text(release.manifestText());
    slow.delay = std::chrono::milliseconds(700);
    server.serve("/patch/version.json", slow);

    CliProcess cli(stdioArgs());
    cli.send(R"({"action":"verify"})");  // the update run holds the flag
    Lines lines = cli.linesThrough(R"("Une operation est deja en cours.")");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), R"({"type":"status","text":"Une operation est deja en cours."})");
    lines = cli.linesThrough(R"({"type":"ready")");
    EXPECT_EQ(statusTexts(lines).back(), "A jour.");
    damage();

    lines = sendUntilAccepted(cli, R"({"action":"verify"})");
    cli.send(R"({"action":"repair"})");  // while the verify runs
    const Lines more = cli.linesThrough(R"({"type":"check")");
    lines.insert(lines.end(), more.begin(), more.end());
    const Lines statuses = statusTexts(lines);
    EXPECT_TRUE(has(statuses, "Une operation est deja en cours."));
    EXPECT_TRUE(has(statuses, "Verification de 41 fichiers..."));
    ASSERT_FALSE(lines.empty());
    const std::string verifyCheck = lines.back();
    EXPECT_EQ(verifyCheck, R"({"type":"check","mode":"verify","done":true,"total":41,"ok":39,"missing":1,)"
                           R"("corrupt":1,"bytes":)" +
                               std::to_string(release.files()[7].content.size() + 11) +
                               R"(,"samples":["Client\/Data\/c.res","Data/file7.res"],)"
                               R"("sampleStates":["corrupt","missing"]})");
    lines = cli.linesThrough(R"({"type":"ready")");

    lines = sendUntilAccepted(cli, R"({"action":"repair"})");
    const Lines repairLines = cli.linesThrough(R"({"type":"check")");
    lines.insert(lines.end(), repairLines.begin(), repairLines.end());
    EXPECT_TRUE(has(statusTexts(lines), "Reprise du resultat de la verification (2 fichier(s))."));
    EXPECT_FALSE(has(statusTexts(lines), "Verification de 41 fichiers..."));
    ASSERT_FALSE(lines.empty());
    std::string expected = verifyCheck;
    expected.replace(expected.find(R"("verify")"), 8, R"("repair")");
    EXPECT_EQ(lines.back(), expected);
    lines = cli.linesThrough(R"({"type":"ready")");
    EXPECT_EQ(statusTexts(lines).back(), "Pret a jouer.");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), R"({"type":"ready","canPlay":true})");
    cli.closeInput();
    cli.rest();
    EXPECT_EQ(cli.wait(), 0);
    EXPECT_EQ(readFile(install / "Client\\Data\\c.res"), "client data");
}

TEST_F(PatcherCliTest, NoSelfUpdateForTheSameBuildAnEmptyUrlOrPlainHttp) {
    struct Case {
        std::int32_t version;
        const char* url;
    };
    for (const Case c : {Case{26, "Patcher.exe"}, Case{27, ""}, Case{27, "Patcher.exe"}}) {
        ReleaseBuilder release;
        release.version(2).add("Data/a.res", "a").patcher(c.version, c.url);
        publish(release);
        server.serve("/patch/Patcher.exe", TestResponse::text("new patcher"));
        writeFile(install / "Patcher", "launcher");
        CliProcess cli({"--dir", install.string(), "update"});
        const Lines lines = cli.rest();
        EXPECT_EQ(cli.wait(), 0) << c.version << c.url;
        EXPECT_FALSE(has(lines, "Mise a jour du patcher..."));
        fs::remove(install / "patch_manifest.json");
    }
    EXPECT_TRUE(server.requestsFor("/patch/Patcher.exe").empty());
    EXPECT_EQ(readFile(install / "Patcher"), "launcher");
    EXPECT_FALSE(fs::exists(install / "Patcher.new.exe"));
}

}  // namespace
