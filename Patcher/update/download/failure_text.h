#pragma once
// The words that tell the player why the server could not be used or a file
// could not be fetched: the one place where a failure's cause becomes text.

#include <string>
#include <string_view>

#include "net/http_session.h"

inline constexpr std::string_view kTransferInterrupted = "transfert interrompu";
inline constexpr std::string_view kWrongContent = "contenu incorrect";

// The cause as the status lines put it: "espace disque insuffisant",
// "ecriture impossible dans <folder>", "dossier protege en ecriture : <folder>
// - ..." with what to do, "fichier utilise par un autre programme - ...",
// "absent du serveur (404)", "erreur du serveur (503)", "le serveur ne repond
// plus", kTransferInterrupted, kWrongContent.
std::string failureText(const TransferFailure& failure);

// Why the session could not be bound to `baseUrl`: "URL de patch invalide:
// <url>", or the failure to open the HTTP stack; empty for None.
std::string failureText(ConnectFailure failure, std::string_view baseUrl);
