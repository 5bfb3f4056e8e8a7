// The publisher's bundles as the launcher sees them: a release folder
// published with tools/publish_release.py, served as static files, installed
// by the update run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/fake_clock.h"
#include "net/server_manifest.h"
#include "support/recording_channel.h"
#include "support/release_builder.h"
#include "support/skip_reasons.h"
#include "support/temp_dir.h"
#include "support/test_http_server.h"
#include "update/update_run.h"
#include "update/bundles/zip_archive.h"

namespace fs = std::filesystem;

namespace {

// Runs the publishing script on a small release folder made in the test, then checks what it wrote
// from both ends. The manifest is parsed and compared with the zip archives on disk, then the site
// is served over HTTP and an update run installs it, so that every release file can be compared
// with its installed copy. The parameter decides how the bundles are packed and which status line
// the run must then choose. The refusal test needs no server: it looks only at the script's exit
// status and at what is left on disk.
struct PublishCase {
    const char* label;
    const char* extraArgs;
    const char* announce;  // the decision's status line
};

// On the Windows build these skip (kPublisherIsLinuxOnly); the launcher's side
// of bundles runs there in BundleUpdateRunTest and BundleArchiveForms, with
// bundles built in the test.
class BundlePublisherTest : public InstallDirTest, public ::testing::WithParamInterface<PublishCase> {
protected:
#ifdef _WIN32
    void SetUp() override { GTEST_SKIP() << kPublisherIsLinuxOnly; }
#endif
    TempDir work;
    TestHttpServer server;
    RecordingChannel channel;
    FakeClock clock;

    // Compressible game files: the deflated bundles weigh less than they do.
    void makeRelease() {
        // Each file is one letter repeated, 4000 to 4011 bytes long, so no two files have the same
        // size or content and a swapped file would show.
        for (int i = 0; i < 12; ++i)
            writeFile(work / "release" / "Data" / ("map" + std::to_string(i) + ".res"),
                      std::string(4000 + static_cast<std::size_t>(i), static_cast<char>('a' + i)));
        writeFile(work / "release" / "Korvale.exe", std::string(3000, 'K'));
        writeFile(work / "release" / "Readme.txt", "read me");
    }

    int publish(const std::string& extra) {
        const std::string command = "python3 " PATCHER_SOURCE_DIR "/tools/publish_release.py '" +
                                    (work / "release").string() + "' '" + (work / "site").string() +
                                    "' --version 8 --bundle maps.zip='Data/*' --bundle core.zip='*.exe,Readme.txt' " +
                                    extra + " > /dev/null 2>&1";
        return std::system(command.c_str());
    }
};

TEST_P(BundlePublisherTest, PublishedBundlesInstallTheRelease) {
    makeRelease();
    ASSERT_EQ(publish(GetParam().extraArgs), 0);

    ServerManifest manifest;
    std::string error;
    ASSERT_TRUE(parseManifest(readFile(work / "site/patch/version.json"), manifest, error)) << error;
    ASSERT_EQ(manifest.bundles.size(), 2u);
    const BundleEntry& maps = manifest.bundles[0];
    // A bundle is fetched as the object named by its digest.
    EXPECT_EQ(maps.name, "objects/" + maps.sha256.substr(0, 2) + "/" + maps.sha256);
    ASSERT_EQ(maps.files.size(), 12u);
    EXPECT_EQ(maps.files[0], "Data/map0.res");
    EXPECT_EQ(manifest.bundles[1].files, (std::vector<std::string>{"Korvale.exe", "Readme.txt"}));
    for (const BundleEntry& b : manifest.bundles) {
        const fs::path archive = work / "site/patch" / b.name;
        EXPECT_EQ(b.size, fs::file_size(archive));
        EXPECT_EQ(b.sha256, sha256Hex(readFile(archive)));
        ZipArchive zip;
        ASSERT_TRUE(zip.open(archive));
        ASSERT_EQ(zip.entryCount(), b.files.size());
        for (std::uint64_t i = 0; i < zip.entryCount(); ++i) EXPECT_EQ(zip.entryName(i), b.files[i]);
    }

    server.serveDirectory("/patch/", work / "site/patch");
    runUpdate(channel, install_.context(server.baseUrl()), {.clock = &clock, .http = {}});
    const std::vector<std::string> lines = channel.statusLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.at(1), GetParam().announce);
    EXPECT_EQ(lines.back(), "Pret a jouer.");
    for (const auto& e : fs::recursive_directory_iterator(work / "release")) {
        if (!e.is_regular_file()) continue;
        const fs::path rel = fs::relative(e.path(), work / "release");
        EXPECT_EQ(readFile(install_.dir() / rel), readFile(e.path())) << rel;
    }
}

// Against the raw files, deflated bundles weigh less and stored ones more; the
// files' compressed copies weigh less than even the deflated bundles.
INSTANTIATE_TEST_SUITE_P(
    Methods, BundlePublisherTest,
    ::testing::Values(PublishCase{"Deflated", "--no-compressed", "14 fichier(s) via 2 archive(s)..."},
                      PublishCase{"Stored", "--stored --no-compressed", "14 fichier(s) a telecharger..."},
                      PublishCase{"DeflatedBesideCompressedFiles", "", "14 fichier(s) a telecharger..."}),
    [](const auto& p) { return std::string(p.param.label); });

TEST(BundlePublisherRefusal, BadBundlesAreRefusedAndNothingIsPublished) {
#ifdef _WIN32
    GTEST_SKIP() << kPublisherIsLinuxOnly;
#endif
    TempDir work;
    writeFile(work / "release" / "Data" / "a.res", "a");
    for (const std::string bundle :
         {"'../up.zip=*'", "'none.zip=Nope/*'", "'Data/a.res=*'", "'version.json=*'", "'noequals'", "'x.zip='"}) {
        const std::string command = "python3 " PATCHER_SOURCE_DIR "/tools/publish_release.py '" +
                                    (work / "release").string() + "' '" + (work / "site").string() +
                                    "' --version 1 --bundle " + bundle + " > /dev/null 2>&1";
        EXPECT_NE(std::system(command.c_str()), 0) << bundle;
        EXPECT_FALSE(fs::exists(work / "site/patch/version.json")) << bundle;
        EXPECT_FALSE(fs::exists(work / "up.zip"));
    }
}

}  // namespace
