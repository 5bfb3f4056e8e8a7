#include "update/launch/game_launch.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "support/temp_dir.h"
#include "ui/launcher_actions.h"
#include "support/scoped_env.h"

namespace fs = std::filesystem;

namespace {

class RecordingBox : public ErrorMessageBox {
public:
    void showError(const WideString& caption, const WideString& text) override {
        shown.push_back(wideToUtf8(caption) + ": " + wideToUtf8(text));
    }
    std::vector<std::string> shown;
};

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const fs::path& path, const std::string& text, fs::perms perms) {
    std::ofstream(path, std::ios::binary) << text;
    fs::permissions(path, perms);
}

// A temporary install directory with a space in its name; the launcher's own
// working directory is elsewhere.
class GameLaunchTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(root / "install dir");
        installDir = fs::canonical(root / "install dir");
    }
    void TearDown() override {
#ifdef _WIN32
        // A client that has just written its record may still be ending, and
        // Windows keeps a running program's file: wait for it to go.
        std::error_code ec;
        for (int i = 0; i < 500 && (fs::remove_all(installDir, ec), ec); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
#endif
    }

    // A client that writes its arguments and working directory to a file.
    void installRecordingClient() {
#ifdef _WIN32
        // The same record, written by tests/e2e/stub_client_main.cpp.
        fs::copy_file(fs::path(PATCHER_TEST_BIN_DIR) / "test_stub_client.exe", installDir / "Korvale.exe");
#else
        writeFile(installDir / "Korvale.exe",
                  "#!/bin/sh\n{ printf '%s\\n' \"$#\" \"$1\"; pwd; } > \"$(dirname \"$0\")/started.tmp\"\n"
                  "mv \"$(dirname \"$0\")/started.tmp\" \"$(dirname \"$0\")/started.txt\"\n",
                  fs::perms::owner_all);
#endif
    }

    // Bounded wait for the client's record; the client runs on its own.
    // The client's three lines, once they can be read: under Wine a file just
    // renamed into place can read as empty for a moment.
    std::string waitForRecord() {
        const fs::path record = installDir / "started.txt";
        std::string text;
        for (int i = 0; i < 500; ++i) {
            text = fs::exists(record) ? readFile(record) : std::string();
            if (std::count(text.begin(), text.end(), '\n') >= 3) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return text;
    }

    TempDir root;
    fs::path installDir;
    RecordingBox box;
};

TEST_F(GameLaunchTest, CommandLineIsTheQuotedPathOneSpaceAndTheKeyword) {
    EXPECT_EQ(wideToUtf8(clientCommandLine(installDir)), "\"" + (installDir / "Korvale.exe").string() + "\" korvale");
    EXPECT_EQ(kLaunchKeyword.size(), 7u);
    for (char c : kLaunchKeyword) EXPECT_TRUE(c >= 'a' && c <= 'z');
}

TEST_F(GameLaunchTest, ClientPresentFollowsTheFile) {
    EXPECT_FALSE(clientPresent(installDir));
    writeFile(installDir / "Korvale.exe", "", fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(clientPresent(installDir));
    fs::remove(installDir / "Korvale.exe");
    fs::create_directory(installDir / "Korvale.exe");  // something exists there
    EXPECT_TRUE(clientPresent(installDir));
}

TEST_F(GameLaunchTest, StartsTheClientInTheInstallDirectoryWithTheKeyword) {
    installRecordingClient();
    launchClient(installDir, box);
    EXPECT_TRUE(box.shown.empty());
    EXPECT_EQ(waitForRecord(), "1\nkorvale\n" + installDir.string() + "\n");
}

// Bytes in no format this platform runs.
const char kForeignProgram[] = "\x01\x02\x03\0 not a program here";

TEST_F(GameLaunchTest, FailuresShowTheirMessageBox) {
    struct Case {
        const char* name;
        std::optional<std::string> content;  // none: no client at all
        fs::perms perms;
        const char* expected;
    };
#ifdef _WIN32
    // Windows answers a file that is no program with ERROR_BAD_EXE_FORMAT, its
    // answer to a 64-bit program on a 32-bit system too. Windows gives the same
    // answer to a script or a cut program (kForeignProgram); Wine 8 reports
    // both as started, and the test program then stalls.
    const Case cases[] = {
        {"missing", std::nullopt, fs::perms::none, "KorvaleMMO Patcher v26: Impossible de lancer le client"},
        {"no program", std::string(4096, 'x'), fs::perms::owner_all,
         "KorvaleMMO Patcher v26: Korvale necessite Windows 64 bits."},
    };
#else
    const Case cases[] = {
        {"missing", std::nullopt, fs::perms::none, "KorvaleMMO Patcher v26: Impossible de lancer le client"},
        {"not executable", "#!/bin/sh\n", fs::perms::owner_read,
         "KorvaleMMO Patcher v26: Impossible de lancer le client"},
        {"foreign executable format", std::string(kForeignProgram, sizeof kForeignProgram - 1), fs::perms::owner_all,
         "KorvaleMMO Patcher v26: Korvale necessite Windows 64 bits."},
        {"windows program without wine", "MZ\x90\0 a Windows client", fs::perms::owner_read,
         "KorvaleMMO Patcher v26: Wine est necessaire pour jouer sous Linux."},
    };
    // No wine anywhere; the relative folder holds one and must not count.
    fs::create_directories(root / "empty");
    fs::create_directories(installDir / "bin");
    writeFile(installDir / "bin" / "wine", "#!/bin/sh\ntouch started.txt\n", fs::perms::owner_all);
    const ScopedEnv noWine("PATH", ("bin::" + (root / "empty").string()).c_str());
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(installDir / "Korvale.exe");
        if (c.content) writeFile(installDir / "Korvale.exe", *c.content, c.perms);
        box.shown.clear();
        launchClient(installDir, box);
        EXPECT_EQ(box.shown, std::vector<std::string>{c.expected});
    }
}

#ifndef _WIN32
// A Windows client goes through the wine of PATH, with the client's path and the
// keyword as its arguments, in the install directory; nothing else is started.
TEST_F(GameLaunchTest, AWindowsClientStartsThroughTheWineOfThePath) {
    writeFile(installDir / "Korvale.exe", "MZ\x90\0 a Windows client", fs::perms::owner_read | fs::perms::owner_write);
    const fs::path wineDir = root / "wine bin";
    fs::create_directories(wineDir);
    // The stand-in records its arguments beside itself (tests/e2e/stub_client_main.cpp).
    fs::copy_file(fs::path(PATCHER_TEST_BIN_DIR) / "test_stub_client", wineDir / "wine");
    fs::create_directories(root / "empty");
    const ScopedEnv path("PATH", ((root / "empty").string() + ":" + wineDir.string()).c_str());
    launchClient(installDir, box);
    EXPECT_TRUE(box.shown.empty()) << box.shown.front();
    const fs::path record = wineDir / "started.txt";
    for (int i = 0; i < 500 && !fs::exists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(readFile(record),
              "2\n" + (installDir / "Korvale.exe").string() + "\nkorvale\n" + installDir.string() + "\n");
}

TEST_F(GameLaunchTest, OnlyTheInstalledClientBecomesExecutable) {
    const fs::perms readWrite =
        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;
    const fs::perms exec = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    const struct {
        const char* manifestPath;
        bool executable;
    } cases[] = {{"Korvale.exe", true}, {"Data/Korvale.exe", false}, {"korvale.exe", false}, {"Data/a.res", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.manifestPath);
        const fs::path file = installDir / "installed";
        writeFile(file, "x", readWrite);
        prepareInstalledFile(c.manifestPath, file);
        EXPECT_EQ(fs::status(file).permissions(), c.executable ? (readWrite | exec) : readWrite);
    }
}
#endif

}  // namespace
