/*
 * Pins the exact unaccented French texts failureText returns, both for a TransferFailure (cause,
 * HTTP status, folder) and for a ConnectFailure with its URL.
 */
#include "update/download/failure_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text.h"

namespace {

using Cause = TransferFailure::Cause;

TEST(FailureText, EachCauseHasItsWords) {
    // The expected texts convert this path back with pathToNarrow, so they hold whatever spelling
    // that conversion gives the folder.
    const std::filesystem::path folder = narrowToPath("Jeu/Data");
    struct Case {
        TransferFailure failure;
        std::string text;
    };
    // The number matters only for Status: 404 has its own words, 500 and 503 share theirs, 403
    // reads as a refusal. FileInUse is given a folder, yet its text leaves it out.
    const std::vector<Case> cases = {
        {{Cause::Interrupted, 0, {}}, "transfert interrompu"},
        {{Cause::None, 0, {}}, "transfert interrompu"},
        {{Cause::Silent, 0, {}}, "le serveur ne repond plus"},
        {{Cause::Status, 404, {}}, "absent du serveur (404)"},
        {{Cause::Status, 500, {}}, "erreur du serveur (500)"},
        {{Cause::Status, 503, {}}, "erreur du serveur (503)"},
        {{Cause::Status, 403, {}}, "refuse par le serveur (403)"},
        {{Cause::DiskFull, 0, {}}, "espace disque insuffisant"},
        {{Cause::NotWritable, 0, folder}, "ecriture impossible dans " + pathToNarrow(folder)},
        // The cause, and what the player can do about it.
        {{Cause::WriteRefused, 0, folder},
         "dossier protege en ecriture : " + pathToNarrow(folder) +
             " - installez le jeu dans un dossier a vous ou autorisez le lanceur"},
        {{Cause::FileInUse, 0, folder}, "fichier utilise par un autre programme - fermez-le puis reessayez"},
        {{Cause::WrongContent, 0, {}}, "contenu incorrect"},
    };
    for (const Case& c : cases) EXPECT_EQ(failureText(c.failure), c.text);
}

TEST(FailureText, EachConnectFailureHasItsWords) {
    // Of these failures, only InvalidUrl repeats the URL.
    EXPECT_EQ(failureText(ConnectFailure::InvalidUrl, "ftp://patch.example"),
              "URL de patch invalide: ftp://patch.example");
    // An empty URL still keeps the prefix and its trailing space.
    EXPECT_EQ(failureText(ConnectFailure::InvalidUrl, ""), "URL de patch invalide: ");
    EXPECT_EQ(failureText(ConnectFailure::NoHttpStack, "http://patch.example"), "WinHttpOpen a echoue");
    EXPECT_EQ(failureText(ConnectFailure::NoConnection, "http://patch.example"),
              "Impossible de se connecter au serveur de patch");
    // No failure gives an empty text here, whereas Cause::None reads as an interrupted transfer.
    EXPECT_EQ(failureText(ConnectFailure::None, "http://patch.example"), "");
}

}  // namespace
