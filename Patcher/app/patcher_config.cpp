/*
 * Reads patcher.ini into the context's settings and words the lines it refuses for the log and the
 * status line. loadConfiguration copies the context's values into a PatcherConfig, lets
 * applyConfigText overwrite those the text sets, and copies the result back, so a key that is
 * absent or refused keeps its earlier value. When the file cannot be opened, it tries to write the
 * base URL and connection count out instead. A refused line does not stop the reading: it is
 * collected with its number, a reason and an escaped copy.
 */
#include "app/patcher_config.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

constexpr std::string_view kBaseUrlKey = "BaseUrl";
constexpr std::string_view kConnectionsKey = "Connections";
constexpr std::string_view kMaxDownloadKey = "MaxDownloadKBps";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr int kMinConnections = 1;
constexpr int kMaxConnections = 8;
// About 2 GB/s: any sensible cap is far below it.
constexpr long long kMaxDownloadKBps = 2'000'000;
// A logged line shows at most this many bytes of the file's line.
constexpr std::size_t kLoggedLineBytes = 200;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && (isBlank(text.back()) || text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
    return text;
}

// Folds only A to Z, so the match does not depend on the locale: "BASEURL" equals "BaseUrl".
bool sameKey(std::string_view key, std::string_view name) {
    if (key.size() != name.size()) return false;
    for (std::size_t i = 0; i < key.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(key[i]) != lower(name[i])) return false;
    }
    return true;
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
        // Further digits are passed over but no longer added, so the result stays below
        // 10'000'000'000'000 however long the text is: well inside long long, yet too large for
        // either setting to accept.
        if (result < 1'000'000'000'000LL) result = result * 10 + (text[i] - '0');
    }
    return negative ? -result : result;
}

// The file's line as it may stand in the log: printable ASCII as is, every
// other byte as \xHH, cut after kLoggedLineBytes bytes.
std::string loggable(std::string_view line) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string shown;
    for (std::size_t i = 0; i < line.size() && i < kLoggedLineBytes; ++i) {
        // Made unsigned first: where char is signed, a byte such as 0xE9 would be negative and
        // index outside kHex. It is shown as \xe9, from the halves 14 and 9.
        const auto byte = static_cast<unsigned char>(line[i]);
        if (byte >= 0x20 && byte < 0x7f) {
            shown += static_cast<char>(byte);
        } else {
            shown += "\\x";
            shown += kHex[byte >> 4];
            shown += kHex[byte & 0xf];
        }
    }
    // The cut counts bytes of the file's line, not of the output: 200 non-ASCII bytes become 800
    // characters before the dots.
    if (line.size() > kLoggedLineBytes) shown += "...";
    return shown;
}

IgnoredConfigLine ignoredLine(std::size_t number, std::string_view reason, std::string_view line) {
    return {number, std::string(reason), loggable(line)};
}

}  // namespace

std::vector<IgnoredConfigLine> applyConfigText(std::string_view text, PatcherConfig& config) {
    std::vector<IgnoredConfigLine> ignored;
    if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
    std::size_t start = 0;
    // The number advances on blank and comment lines too, so it matches the count in an editor.
    // After the last line start reaches or passes the size: "a\n" has size 2, its line ends at 1,
    // start becomes 2 and no empty second line is read.
    for (std::size_t number = 1; start < text.size(); ++number) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (line.ends_with('\r')) line.remove_suffix(1);  // the line ending of a CRLF file

        const std::string_view content = trimBlanks(line);
        if (content.empty() || content.front() == ';' || content.front() == '#') continue;
        // The first sign splits the line, so a value may contain more of them: "BaseUrl=a=b" gives
        // "a=b".
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            ignored.push_back(ignoredLine(number, "pas de signe =", line));
            continue;
        }
        const std::string_view key = trimBlanks(line.substr(0, eq));
        const std::string_view value = trimBlanks(line.substr(eq + 1));
        const bool baseUrl = sameKey(key, kBaseUrlKey);
        const bool maxDownload = sameKey(key, kMaxDownloadKey);
        if (!baseUrl && !maxDownload && !sameKey(key, kConnectionsKey)) {
            ignored.push_back(ignoredLine(number, "cle inconnue", line));
        } else if (value.empty()) {
            ignored.push_back(ignoredLine(number, "valeur vide", line));
        } else if (baseUrl) {
            config.baseUrl = std::string(value);
        } else if (maxDownload) {
            // Digits only: "512k" or "1.5" must not pass for a smaller cap.
            const bool digits = value.find_first_not_of("0123456789") == std::string_view::npos;
            // The -1 sends text with a non-digit to the same refusal as a number out of range,
            // while 0 is accepted and means no cap. The value is not empty here, so the digit test
            // cannot pass on nothing.
            const long long rate = digits ? atoiValue(value) : -1;
            if (rate >= 0 && rate <= kMaxDownloadKBps)
                config.maxDownloadKBps = static_cast<int>(rate);
            else
                ignored.push_back(ignoredLine(number, "MaxDownloadKBps attend un nombre de Ko/s", line));
        } else {
            // Only the leading number counts: "6x" is taken as 6, while "x" gives 0 and "12" is
            // above the limit, so both are refused.
            const long long count = atoiValue(value);
            if (count >= kMinConnections && count <= kMaxConnections)
                config.connections = static_cast<int>(count);
            else
                ignored.push_back(ignoredLine(number, "Connections va de 1 a 8", line));
        }
    }
    return ignored;
}

std::string debugLogLine(const IgnoredConfigLine& line) {
    return "patcher.ini ligne " + std::to_string(line.number) + " ignoree (" + line.reason + "): " + line.shown;
}

std::string ignoredLinesNotice(const std::vector<IgnoredConfigLine>& ignored) {
    if (ignored.empty()) return {};
    const IgnoredConfigLine& first = ignored.front();
    std::string notice = "patcher.ini : ligne " + std::to_string(first.number) + " ignoree (" + first.reason + ")";
    // The list is not empty here, so the subtraction cannot wrap; three ignored lines give 2 more.
    const std::size_t more = ignored.size() - 1;
    if (more == 1) notice += " ; 1 autre ligne ignoree, voir patcher_debug.txt";
    if (more > 1) notice += " ; " + std::to_string(more) + " autres lignes ignorees, voir patcher_debug.txt";
    return notice + ".";
}

std::string defaultConfigText(const PatcherConfig& config) {
    return std::string(kBaseUrlKey) + "=" + config.baseUrl + "\r\n" + std::string(kConnectionsKey) + "=" +
           std::to_string(config.connections) + "\r\n";
}

std::vector<IgnoredConfigLine> loadConfiguration(PatcherContext& context) {
    PatcherConfig config{context.baseUrl, context.connections, context.maxDownloadKBps};
    const std::filesystem::path path = context.installDir / "patcher.ini";

    // Binary, so the bytes arrive untranslated; applyConfigText deals with CR LF itself.
    std::ifstream in(path, std::ios::binary);
    if (in.is_open()) {
        std::ostringstream text;
        // An empty file inserts nothing and leaves the text empty. It still counts as read, so the
        // defaults are not written over it.
        text << in.rdbuf();
        std::vector<IgnoredConfigLine> ignored = applyConfigText(text.str(), config);
        context.baseUrl = config.baseUrl;
        context.connections = config.connections;
        context.maxDownloadKBps = config.maxDownloadKBps;
        return ignored;
    }
    // Nothing readable there: leave the defaults in force and write them down.
    // A file that cannot be created is silently not written.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // The stream is binary, which keeps the text's "\r\n" from becoming "\r\r\n" on Windows.
    if (out.is_open()) out << defaultConfigText(config);
    return {};
}
