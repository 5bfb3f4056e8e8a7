// patcher.ini's MaxDownloadKBps in a real patcher-cli run: the cap holds for
// all the connections together. Only a lower bound on the time is checked.

#include <chrono>
#include <string>
#include <vector>

#include "cli_fixture.h"

namespace {

TEST_F(PatcherCliTest, TheDownloadCapHoldsForAllConnectionsTogether) {
    constexpr std::size_t kFile = 256 * 1024;
    ReleaseBuilder release;
    release.version(2);
    for (const char* name : {"Data/a.res", "Data/b.res", "Data/c.res"}) release.add(name, std::string(kFile, name[5]));
    publish(release);
    writeFile(install / "patcher.ini", "BaseUrl=" + server.baseUrl() + "\r\nConnections=3\r\nMaxDownloadKBps=256\r\n");

    const auto start = std::chrono::steady_clock::now();
    CliProcess cli({"--dir", install.string(), "update"});
    const std::vector<std::string> lines = cli.rest();
    EXPECT_EQ(cli.wait(), 0);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Pret a jouer.");
    EXPECT_EQ(readFile(install / "Data/c.res"), std::string(kFile, 'c'));
    // 768 KB at 256 KB/s: three seconds, less the cap's short burst. Three
    // uncapped connections would each take the whole rate.
    EXPECT_GE(elapsed, std::chrono::milliseconds(2800));
}

}  // namespace
