#include "update/install_record.h"

#include <fstream>
#include <iterator>
#include <sstream>

#include "core/mini_json.h"
#include "net/server_manifest.h"

RecordedHashes readInstallRecord(const std::filesystem::path& file, std::int32_t& installedVersion) {
    RecordedHashes hashes;
    std::ifstream in(file, std::ios::binary);
    if (!in) return hashes;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    ServerManifest manifest;
    std::string error;
    if (!parseManifest(text, manifest, error)) return hashes;
    installedVersion = manifest.version;
    for (const FileEntry& entry : manifest.files) hashes[entry.path] = entry.sha256;
    return hashes;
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
    root.append("version", MiniJson::Value(static_cast<double>(installedVersion)));
    root.append("files", std::move(files));
    std::ostringstream out;
    MiniJson::write(root, out, 0);
    return std::move(out).str();
}

void writeInstallRecord(const std::filesystem::path& file, const RecordedHashes& hashes,
                        std::int32_t installedVersion) {
    replaceInstallRecord(file, installRecordText(hashes, installedVersion));
}

void replaceInstallRecord(const std::filesystem::path& file, std::string_view text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) return;
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}
