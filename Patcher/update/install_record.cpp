/*
 * Keeps the digests of the installed files and the installed version as JSON text that
 * parseManifest, the server manifest's own parser, can read back. Reading goes from the file's
 * bytes through a ServerManifest to a map from path to digest; writing turns such a map into text
 * and hands it to replaceOwnFile. A record that cannot be opened or parsed gives an empty map and
 * leaves installedVersion as the caller set it, so it needs a value beforehand.
 */
#include "update/install_record.h"

#include <exception>
#include <fstream>
#include <iterator>
#include <sstream>

#include "core/mini_json.h"
#include "core/own_file.h"
#include "core/patcher_context.h"
#include "core/text.h"
#include "net/debug_log.h"
#include "net/server_manifest.h"

namespace {

bool readWholeFile(const std::filesystem::path& file, std::string& text) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    // A stream that cannot tell its size gives -1, and one that tells 0 may still have data; both
    // are read to their end through the buffer iterators, which ignore the stream's error state.
    if (size > 0) {
        text.resize(static_cast<std::size_t>(size));
        in.read(text.data(), size);
        // A file that shrank after its size was taken gives fewer bytes than asked for; without
        // this cut the text would end in zero bytes.
        text.resize(static_cast<std::size_t>(in.gcount()));
    } else {
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return true;
}

RecordedHashes parseRecord(const std::string& text, std::int32_t& installedVersion) {
    ServerManifest manifest;
    std::string error;
    if (!parseManifest(text, manifest, error)) return {};
    installedVersion = manifest.version;
    return recordedHashesOf(manifest);
}

}  // namespace

RecordedHashes recordedHashesOf(const ServerManifest& manifest) {
    RecordedHashes hashes;
    // When a path occurs twice, the later entry's digest replaces the earlier one.
    for (const FileEntry& entry : manifest.files) hashes[entry.path] = entry.sha256;
    return hashes;
}

RecordedHashes readInstallRecord(const std::filesystem::path& file, std::int32_t& installedVersion) {
    std::string text;
    if (!readWholeFile(file, text)) return {};
    return parseRecord(text, installedVersion);
}

RecordedHashes readInstallRecord(const std::filesystem::path& file, std::int32_t& installedVersion,
                                 const std::string& manifestText, const ServerManifest& manifest) {
    std::string text;
    if (!readWholeFile(file, text)) return {};
    // `manifest` must be what `manifestText` parses to: equal bytes then skip a second parse. Any
    // difference, even one space, means the record is parsed for itself.
    if (text != manifestText) return parseRecord(text, installedVersion);
    installedVersion = manifest.version;
    return recordedHashesOf(manifest);
}

std::string installRecordText(const RecordedHashes& hashes, std::int32_t installedVersion) {
    MiniJson::Value files = MiniJson::Value::array();
    for (const auto& [path, sha256] : hashes) {
        MiniJson::Value item = MiniJson::Value::object();
        item.append("path", MiniJson::Value(path));
        item.append("sha256", MiniJson::Value(sha256));
        files.append(std::move(item));
    }
    MiniJson::Value root = MiniJson::Value::object();
    // A double holds every 32-bit integer exactly, so the version loses nothing here.
    root.append("version", MiniJson::Value(static_cast<double>(installedVersion)));
    root.append("files", std::move(files));
    std::ostringstream out;
    MiniJson::write(root, out, 0);
    return std::move(out).str();
}

bool writeInstallRecord(const std::filesystem::path& file, const RecordedHashes& hashes,
                        std::int32_t installedVersion) {
    return replaceInstallRecord(file, installRecordText(hashes, installedVersion));
}

bool replaceInstallRecord(const std::filesystem::path& file, std::string_view text) {
    int error = 0;
    if (replaceOwnFile(file, text, error)) return true;
    std::string name;
    try {
        name = pathToNarrow(file);
    } catch (const std::exception&) {
        // A name that fails to convert must not cost the log line or the false result, so the
        // fixed name stands in.
        name = kInstallRecordName;
    }
    // The debug log lives beside the record, in the install directory.
    PatcherContext beside;
    beside.installDir = file.parent_path();
    appendDebugLog(beside.debugLogPath(), "WriteFile " + name + " err=" + std::to_string(error));
    return false;
}
