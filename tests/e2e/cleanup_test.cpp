// The cleanups at the end of a complete update, seen through patcher-cli --stdio.

#include <string>
#include <vector>

#include "cli_fixture.h"

namespace {

using Lines = std::vector<std::string>;

TEST_F(PatcherCliTest, ACompleteUpdateRemovesResidualAndObsoleteFilesBeforeReady) {
    ReleaseBuilder release;
    release.version(2).add("World/map.dat", "map").add("Client/ui.dat", "ui");
    publish(release);
    writeFile(install / "World/old map.dat", "residual");
    writeFile(install / "World/keep.res", "kept: .res");
    writeFile(install / "Client/Log/today.txt", "kept: protected");
    writeFile(install / "x64/Korvale.exe", "obsolete");
    writeFile(install / "mss32.dll", "obsolete");
    writeFile(install / "notes.txt", "top level: never examined");

    const Lines statuses = statusTexts(runOnce());
    const Lines tail(statuses.end() - std::min<std::size_t>(3, statuses.size()), statuses.end());
    // The residual file is named with the platform's own separator.
    const std::string residual = (fs::path("World") / "old map.dat").string();
    EXPECT_EQ(tail, (Lines{"1 fichier(s) residuel(s) supprime(s) (hors manifeste) : " + residual + "; ",
                           "2 element(s) obsolete(s) supprime(s) : x64 (doublon du client 64 bits, desormais a la "
                           "racine); mss32.dll (Miles Sound System, retire le 21/09/2026); ",
                           "Pret a jouer."}));
    EXPECT_FALSE(fs::exists(install / "World/old map.dat"));
    EXPECT_FALSE(fs::exists(install / "x64"));
    for (const char* kept : {"World/keep.res", "Client/Log/today.txt", "notes.txt", "World/map.dat"})
        EXPECT_TRUE(fs::exists(install / kept)) << kept;

    // Up to date: no cleanup runs, so a new stray file stays.
    writeFile(install / "World/new stray.dat", "stray");
    EXPECT_EQ(statusTexts(runOnce()).back(), "A jour.");
    EXPECT_TRUE(fs::exists(install / "World/new stray.dat"));
}

}  // namespace
