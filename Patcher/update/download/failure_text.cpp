#include "update/download/failure_text.h"

#include <exception>
#include <filesystem>

#include "core/text.h"

namespace {

std::string folderText(const std::filesystem::path& folder) {
    try {
        return pathToNarrow(folder);
    } catch (const std::exception&) {
        return "le dossier du jeu";
    }
}

}  // namespace

std::string failureText(const TransferFailure& failure) {
    using Cause = TransferFailure::Cause;
    switch (failure.cause) {
    case Cause::None:
    case Cause::Interrupted:
    case Cause::Stopped: break;
    case Cause::Silent: return "le serveur ne repond plus";
    case Cause::CertificateRefused: return "certificat du serveur refuse";
    case Cause::Status: {
        const std::string code = "(" + std::to_string(failure.status) + ")";
        if (failure.status == 404) return "absent du serveur " + code;
        if (failure.status >= 500 && failure.status <= 599) return "erreur du serveur " + code;
        return "refuse par le serveur " + code;
    }
    case Cause::DiskFull: return "espace disque insuffisant";
    case Cause::NotWritable: return "ecriture impossible dans " + folderText(failure.folder);
    case Cause::WriteRefused:
        return "dossier protege en ecriture : " + folderText(failure.folder) +
               " - installez le jeu dans un dossier a vous ou autorisez le lanceur";
    case Cause::FileInUse: return "fichier utilise par un autre programme - fermez-le puis reessayez";
    case Cause::WrongContent: return std::string(kWrongContent);
    }
    return std::string(kTransferInterrupted);
}

std::string failureText(ConnectFailure failure, std::string_view baseUrl) {
    switch (failure) {
    case ConnectFailure::None: break;
    case ConnectFailure::InvalidUrl: return "URL de patch invalide: " + std::string(baseUrl);
    // The words the launcher has always shown, whatever the platform's stack.
    case ConnectFailure::NoHttpStack: return "WinHttpOpen a echoue";
    case ConnectFailure::NoConnection: return "Impossible de se connecter au serveur de patch";
    }
    return {};
}
