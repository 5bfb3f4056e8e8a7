#include "ui/cli_options.h"

#include "core/text.h"

#include <algorithm>
#include <exception>
#include <system_error>

#include "update/launch/launcher_health.h"

namespace {

// Used in both the duplicate and the missing command messages, so it has to list the same words as
// modeNamed.
constexpr const char* kModes = "--stdio, update, verify ou repair";

std::optional<CliOptions::Mode> modeNamed(const std::string& argument) {
    if (argument == "--stdio") return CliOptions::Mode::Stdio;
    if (argument == "update") return CliOptions::Mode::Update;
    if (argument == "verify") return CliOptions::Mode::Verify;
    if (argument == "repair") return CliOptions::Mode::Repair;
    return std::nullopt;
}

std::optional<CliOptions::Mode> answerNamed(const std::string& argument) {
    if (argument == "--help" || argument == "-h") return CliOptions::Mode::Help;
    if (argument == "--version") return CliOptions::Mode::Version;
    return std::nullopt;
}

// The folder after the --dir at `i`, which moves past it; false with `error` set.
bool takeDir(const std::vector<std::string>& arguments, std::size_t& i, bool& haveDir, std::filesystem::path& dir,
             std::string& error) {
    if (haveDir) {
        error = "--dir donne deux fois";
        return false;
    }
    if (i + 1 >= arguments.size() || arguments[i + 1].empty()) {
        error = "--dir attend un dossier";
        return false;
    }
    try {
        dir = narrowToPath(arguments[++i]);
    } catch (const std::exception&) {
        error = "--dir attend un dossier";
        return false;
    }
    haveDir = true;
    return true;
}

}  // namespace

std::string cliUsage(const std::filesystem::path& defaultInstallDir) {
    return "utilisation: patcher-cli [--dir DOSSIER] update | verify | repair | --stdio\n"
           "             patcher-cli --help | --version\n"
           "\n"
           "  update          met le jeu a jour; code 0 quand le jeu peut etre lance, 1 sinon\n"
           "  verify          controle chaque fichier installe; code 0 si l'installation est intacte\n"
           "  repair          controle puis retelecharge les fichiers manquants ou abimes\n"
           "                  (verify et repair: code 3 quand un nouveau patcher a ete installe)\n"
           "  --stdio         messages de la page sur la sortie, commandes de la page sur l'entree,\n"
           "                  une ligne JSON chacun\n"
           "  --dir DOSSIER   dossier d'installation du jeu; par defaut celui de patcher-cli:\n"
           "                  " +
           wideToUtf8(pathToWide(defaultInstallDir)) +
           "\n"
           "  --help, -h      affiche cette aide\n"
           "  --version       affiche le numero de build du patcher\n"
           "\n"
           "Code 2: erreur dans la ligne de commande.\n";
}

std::optional<CliOptions> parseCliOptions(const std::vector<std::string>& arguments, std::string& error) {
    for (const std::string& argument : arguments) {
        if (const auto answer = answerNamed(argument)) return CliOptions{*answer, {}};
    }
    CliOptions options;
    bool haveMode = false;
    bool haveDir = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--dir") {
            if (!takeDir(arguments, i, haveDir, options.installDir, error)) return std::nullopt;
        } else if (const auto mode = modeNamed(argument)) {
            if (haveMode) {
                error = std::string("une seule commande parmi ") + kModes;
                return std::nullopt;
            }
            options.mode = *mode;
            haveMode = true;
        } else {
            error = "argument inconnu: " + argument;
            return std::nullopt;
        }
    }
    if (!haveMode) {
        error = std::string("commande manquante: ") + kModes;
        return std::nullopt;
    }
    return options;
}

std::optional<std::filesystem::path> parseLauncherDir(const std::vector<std::string>& arguments, std::string& error) {
    std::filesystem::path dir;
    bool haveDir = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == "--dir" && !takeDir(arguments, i, haveDir, dir, error)) return std::nullopt;
    }
    return dir;
}

std::filesystem::path existingInstallDir(const std::filesystem::path& given, std::string& error) {
    std::error_code failure;
    std::filesystem::path dir = std::filesystem::absolute(given, failure);
    if (failure || !std::filesystem::is_directory(dir, failure)) {
        error = "pas un dossier: " + wideToUtf8(pathToWide(given));
        return {};
    }
    // "." or a trailing separator would name the launcher's own folder in
    // another spelling.
    dir = dir.lexically_normal();
    if (!dir.has_filename() && dir.has_relative_path()) dir = dir.parent_path();
    return dir;
}

bool asksForHealthReport(const std::vector<std::string>& arguments) {
    return std::find(arguments.begin(), arguments.end(), kHealthReportFlag) != arguments.end();
}
