#include "app/patcher_config.h"

#include <cstdlib>
#include <fstream>
#include <sstream>


namespace {

constexpr std::string_view kBaseUrlKey = "BaseUrl";
constexpr std::string_view kConnectionsKey = "Connections";
constexpr int kMinConnections = 1;
constexpr int kMaxConnections = 8;

std::string_view trimValueEnd(std::string_view value) {
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' '))
        value.remove_suffix(1);
    return value;
}

// The C runtime's atoi: leading white space, an optional sign, then digits up to
// the first non-digit; no digits gives 0. Saturates instead of overflowing.
long long atoiValue(std::string_view text) {
    std::size_t i = 0;
    auto isSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (i < text.size() && isSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long result = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (result < 1'000'000'000'000LL) result = result * 10 + (text[i] - '0');
    }
    return negative ? -result : result;
}

}  // namespace

void applyConfigText(std::string_view text, PatcherConfig& config) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;

        std::size_t eq = line.find('=');
        if (line.empty() || eq == std::string_view::npos) continue;
        std::string_view key = line.substr(0, eq);
        std::string_view value = trimValueEnd(line.substr(eq + 1));
        if (value.empty()) continue;

        if (key == kBaseUrlKey) {
            config.baseUrl = std::string(value);
        } else if (key == kConnectionsKey) {
            long long count = atoiValue(value);
            if (count >= kMinConnections && count <= kMaxConnections) config.connections = static_cast<int>(count);
        }
    }
}

std::string defaultConfigText(const PatcherConfig& config) {
    return std::string(kBaseUrlKey) + "=" + config.baseUrl + "\r\n" + std::string(kConnectionsKey) + "=" +
           std::to_string(config.connections) + "\r\n";
}

void loadConfiguration(PatcherContext& context) {
    PatcherConfig config{context.baseUrl, context.connections};
    const std::filesystem::path path = context.installDir / "patcher.ini";

    std::ifstream in(path, std::ios::binary);
    if (in.is_open()) {
        std::ostringstream text;
        text << in.rdbuf();
        applyConfigText(text.str(), config);
        context.baseUrl = config.baseUrl;
        context.connections = config.connections;
        return;
    }
    // Nothing readable there: leave the defaults in force and write them down.
    // A file that cannot be created is silently not written.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out.is_open()) out << defaultConfigText(config);
}
