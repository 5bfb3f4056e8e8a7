#include "ui/fallback_view_model.h"

#include <algorithm>
#include <cstdio>

#include "ui/progress_line.h"

namespace {

constexpr std::uint32_t kAccessDenied = 0x80070005;
constexpr std::uint32_t kFileNotFound = 0x80070002;
constexpr std::uint32_t kPathNotFound = 0x80070003;
constexpr std::uint32_t kModuleNotFound = 0x8007007E;

std::string hexCode(std::uint32_t code) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(code));
    return text;
}

const char* stepName(WebViewLoss::Step step) {
    switch (step) {
    case WebViewLoss::Step::Loader: return "loader";
    case WebViewLoss::Step::Environment: return "environment";
    case WebViewLoss::Step::Controller: return "controller";
    case WebViewLoss::Step::Process: return "process";
    }
    return "?";
}

std::string numberOrDash(std::int32_t value) { return value > 0 ? std::to_string(value) : "-"; }

std::string slashed(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// The first problem files the check names, as many as fit the view.
constexpr std::size_t kShownSamples = 5;

}  // namespace

std::string webViewLossLine(const WebViewLoss& loss) {
    const std::string needs = "Le lanceur complet a besoin du runtime Microsoft Edge WebView2";
    if (loss.code == kAccessDenied)
        return "Le dossier WebView2Data du lanceur n'est pas accessible en ecriture : le lanceur complet ne peut pas "
               "s'afficher.";
    switch (loss.step) {
    case WebViewLoss::Step::Loader:
        if (loss.code == kFileNotFound || loss.code == kModuleNotFound)
            return "WebView2Loader.dll manque a cote de Patcher.exe : le lanceur complet ne peut pas s'afficher.";
        return "WebView2Loader.dll est illisible : le lanceur complet ne peut pas s'afficher.";
    case WebViewLoss::Step::Environment:
        if (loss.code == kFileNotFound || loss.code == kPathNotFound) return needs + ", absent de ce PC.";
        return needs + ", qui n'a pas pu demarrer.";
    case WebViewLoss::Step::Controller: return needs + ", dont la vue n'a pas pu etre creee.";
    case WebViewLoss::Step::Process: return needs + ", qui s'est arrete.";
    }
    return needs + ".";
}

std::string webViewLossLogLine(const WebViewLoss& loss) {
    return std::string("webview2: ") + stepName(loss.step) + " failed, code " + hexCode(loss.code) +
           "; the launcher goes on without its page";
}

void FallbackViewModel::show(const PageMessage& message) {
    if (const auto* status = std::get_if<StatusText>(&message)) {
        status_ = status->text;
    } else if (const auto* update = std::get_if<ProgressUpdate>(&message)) {
        percent_ = std::clamp(update->record.percent, 0, 100);
        progress_ = progressLine(update->record);
    } else if (const auto* ready = std::get_if<ReadyFlag>(&message)) {
        canPlay_ = ready->canPlay;
        busy_ = false;
    } else if (const auto* versions = std::get_if<VersionPair>(&message)) {
        versions_ = *versions;
    } else if (const auto* server = std::get_if<ServerReach>(&message)) {
        online_ = server->reached;
    } else if (const auto* check = std::get_if<CheckFinished>(&message)) {
        showCheck(*check);
    } else if (const auto* failed = std::get_if<CheckFailed>(&message)) {
        check_ = "Echec : " + failed->reason;
    }
}

std::string FallbackViewModel::versions() const {
    const std::string installed = versions_ ? numberOrDash(versions_->installed) : "-";
    const std::string latest = versions_ ? numberOrDash(versions_->latest) : "-";
    return "Version installee : " + installed + "   Derniere version : " + latest;
}

std::string FallbackViewModel::server() const {
    if (!online_) return "Serveur : -";
    return *online_ ? "Serveur : En ligne" : "Serveur : Hors ligne";
}

void FallbackViewModel::showCheck(const CheckFinished& check) {
    const std::uint64_t bad = std::uint64_t{check.missing} + check.corrupt;
    if (bad == 0) {
        check_ = std::to_string(check.total) + " fichier(s) controle(s), aucun probleme.";
        return;
    }
    const std::string weight = check.bytes ? " (" + formatSize(check.bytes) + ")" : "";
    if (check.mode == CheckMode::Repair) {
        check_ = "Reparation : " + std::to_string(bad) + " fichier(s) a remettre en place" + weight + ".";
    } else {
        check_ = std::to_string(check.ok) + " correct(s), " + std::to_string(check.missing) + " manquant(s), " +
                 std::to_string(check.corrupt) + " abime(s) sur " + std::to_string(check.total) + weight +
                 ". REPARER les remet en place.";
    }
    const std::size_t shown = std::min(check.samples.size(), kShownSamples);
    for (std::size_t i = 0; i < shown; ++i)
        check_ +=
            std::string("\n") + (check.samples[i].missing ? "manquant  " : "abime  ") + slashed(check.samples[i].path);
    if (shown > 0 && bad > shown) check_ += "\n... et " + std::to_string(bad - shown) + " autre(s).";
}
