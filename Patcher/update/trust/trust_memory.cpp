/*
 * Stores the trust memory as a small JSON file in the install directory and reads it back. Reading
 * checks the size, the form, the built-in key id and the stored root's own signatures, and a
 * failure of one of these gives an empty TrustMemory instead of an error. The writer must produce
 * the member names and kinds the reader looks up, since a member it cannot read silently becomes
 * an empty string or 0.
 */
#include "update/trust/trust_memory.h"

#include <fstream>
#include <optional>
#include <system_error>

#include "core/own_file.h"
#include "core/patcher_context.h"
#include "net/debug_log.h"
#include "update/trust/metadata_fields.h"
#include "update/trust/root_metadata.h"
#include "update/trust/signature_envelope.h"

namespace fs = std::filesystem;

namespace {

// A root and its signatures, escaped: far below this.
constexpr std::uintmax_t kMaxMemoryBytes = 1 << 20;

std::optional<std::string> readSmallFile(const fs::path& file) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return std::nullopt;  // never a pipe or a device
    const std::uintmax_t size = fs::file_size(file, ec);
    // The size is bounded before a buffer of that size is allocated.
    if (ec || size > kMaxMemoryBytes) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    std::string text(static_cast<std::size_t>(size), '\0');
    // If the file shrank after its size was taken, the read comes up short and the file counts as
    // unreadable.
    if (!in.read(text.data(), static_cast<std::streamsize>(size))) return std::nullopt;
    return text;
}

// An absent member and one that is no string both read as empty, which for "root" means the
// built-in root.
std::string stringOf(const MiniJson::Value& object, std::string_view key) {
    const MiniJson::Value* value = object.find(key);
    return value && value->isString() ? value->string() : std::string();
}

// A root read back must still be one its own root keys signed.
bool selfSigned(const std::string& text, const std::string& signatures) {
    // The text must be the bytes as served, since the signatures cover those and not the parsed
    // values.
    const std::optional<RootMetadata> root = parseRoot(text);
    const auto envelope = parseSignatureEnvelope(signatures);
    return root && envelope && meetsThreshold(*root, root->root, text, *envelope);
}

void appendMember(std::string& out, std::string_view key, std::string_view value, bool last = false) {
    out += "  ";
    MiniJson::appendString(out, key);
    out += ": ";
    MiniJson::appendString(out, value);
    out += last ? "\n" : ",\n";
}

}  // namespace

TrustMemory readTrustMemory(const fs::path& installDir, std::string_view builtInKeyId) {
    const std::optional<std::string> text = readSmallFile(installDir / kTrustMemoryName);
    const std::optional<MiniJson::Value> document = text ? parseMetadataObject(*text) : std::nullopt;
    // A file that could not be read has no document either, so it ends here like a malformed one.
    if (!document || stringOf(*document, "builtIn") != builtInKeyId) return {};
    TrustMemory memory;
    memory.rootText = stringOf(*document, "root");
    memory.rootSignatures = stringOf(*document, "rootSignatures");
    // The stored versions are dropped along with the root, not kept beside a root that failed its
    // check.
    if (!memory.rootText.empty() && !selfSigned(memory.rootText, memory.rootSignatures)) return {};
    memory.timestampKeys = stringOf(*document, "timestampKeys");
    // A missing or negative version becomes 0, the lowest a timestamp can be held to, so it
    // refuses nothing.
    memory.timestampVersion = int32Field(*document, "timestampVersion", 0).value_or(0);
    memory.releaseKeys = stringOf(*document, "releaseKeys");
    memory.releaseVersion = int32Field(*document, "releaseVersion", 0).value_or(0);
    return memory;
}

bool writeTrustMemory(const fs::path& installDir, std::string_view builtInKeyId, const TrustMemory& memory) {
    std::string text = "{\n";
    appendMember(text, "builtIn", builtInKeyId);
    appendMember(text, "root", memory.rootText);
    appendMember(text, "rootSignatures", memory.rootSignatures);
    appendMember(text, "timestampKeys", memory.timestampKeys);
    // Written as a bare number, because int32Field does not take a string.
    text += "  \"timestampVersion\": " + std::to_string(memory.timestampVersion) + ",\n";
    appendMember(text, "releaseKeys", memory.releaseKeys);
    text += "  \"releaseVersion\": " + std::to_string(memory.releaseVersion) + "\n}\n";
    int error = 0;
    if (replaceOwnFile(installDir / kTrustMemoryName, text, error)) return true;
    // This context serves only to find the debug log that belongs to the same install directory.
    PatcherContext beside;
    beside.installDir = installDir;
    appendDebugLog(beside.debugLogPath(),
                   "WriteFile " + std::string(kTrustMemoryName) + " err=" + std::to_string(error));
    return false;
}
