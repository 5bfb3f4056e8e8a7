/*
 * Gathers files, bundles and extra members through chained setters, then derives the manifest and
 * the served layout from them on request. manifestText is computed afresh on each call, so later
 * additions show up in the next one. servedFiles joins the bodies with that manifest, and
 * publishTo writes the same map to disk. Listed sizes and digests may be overridden per file or
 * bundle while the delivered bytes stay as they are, which lets a test publish a manifest that
 * disagrees with its content.
 */
#include "support/release_builder.h"

#include <sstream>

#include "core/mini_json.h"
#include "core/sha256.h"
#include "support/temp_dir.h"

std::string sha256Hex(std::string_view bytes) {
    Sha256Hasher hasher;
    Sha256Hasher::HashHandle hash = hasher.beginHash();
    hasher.hashData(hash, bytes.data(), bytes.size());
    return hasher.finishHex(hash);
}

ReleaseBuilder& ReleaseBuilder::version(std::int32_t value) {
    version_ = value;
    return *this;
}

ReleaseBuilder& ReleaseBuilder::patcher(std::int32_t version, std::string url) {
    patcherVersion_ = version;
    patcherUrl_ = std::move(url);
    return *this;
}

// The JSON text is only stored here; it is parsed when manifestText runs, so malformed text does
// not show up at this call.
ReleaseBuilder& ReleaseBuilder::member(std::string key, std::string json) {
    members_.emplace_back(std::move(key), std::move(json));
    return *this;
}

ReleaseBuilder& ReleaseBuilder::add(std::string path, std::string content) {
    ReleaseFile file;
    file.path = std::move(path);
    file.content = std::move(content);
    return add(std::move(file));
}

ReleaseBuilder& ReleaseBuilder::add(ReleaseFile file) {
    files_.push_back(std::move(file));
    return *this;
}

ReleaseBuilder& ReleaseBuilder::bundle(ReleaseBundle bundle) {
    bundles_.push_back(std::move(bundle));
    return *this;
}

ReleaseBuilder& ReleaseBuilder::addMany(std::size_t count, std::string_view prefix) {
    for (std::size_t i = 0; i < count; ++i) {
        std::string content = "content of file " + std::to_string(i) + "\n";
        // Length and letter depend on the index alone, so every run yields the same bytes. For i =
        // 9 the filler is 100 + 333 % 300 = 133 times 'j'.
        content.append(100 + (i * 37) % 300, static_cast<char>('a' + i % 26));
        add(std::string(prefix) + std::to_string(i) + ".res", std::move(content));
    }
    return *this;
}

std::string ReleaseBuilder::manifestText() const {
    using MiniJson::Value;
    Value files = Value::array();
    for (const ReleaseFile& f : files_) {
        Value entry = Value::object();
        entry.append("path", Value(f.path));
        // Sizes and versions pass through double, which is exact for whole numbers up to 2^53.
        entry.append("size", Value(static_cast<double>(f.size.value_or(f.content.size()))));
        entry.append("sha256", Value(f.sha256.value_or(sha256Hex(f.content))));
        entry.append("url", Value(urlOf(f)));
        for (const auto& [key, json] : f.members) {
            // parseValue takes the position by reference, so each text needs its own, starting at
            // 0.
            std::size_t position = 0;
            entry.append(key, MiniJson::parseValue(json, position));
        }
        files.append(std::move(entry));
    }
    Value root = Value::object();
    root.append("version", Value(static_cast<double>(version_)));
    root.append("patcherVersion", Value(static_cast<double>(patcherVersion_)));
    root.append("patcherUrl", Value(patcherUrl_));
    for (const auto& [key, json] : members_) {
        std::size_t position = 0;
        root.append(key, MiniJson::parseValue(json, position));
    }
    Value bundles = Value::array();
    for (const ReleaseBundle& b : bundles_) {
        Value entry = Value::object();
        entry.append("name", Value(b.name));
        entry.append("size", Value(static_cast<double>(b.size.value_or(b.archive.size()))));
        // The digest is that of the archive as delivered, not of the files packed in it.
        entry.append("sha256", Value(b.sha256.value_or(sha256Hex(b.archive))));
        Value paths = Value::array();
        for (const std::string& path : b.files) paths.append(Value(path));
        entry.append("files", std::move(paths));
        bundles.append(std::move(entry));
    }
    root.append("bundles", std::move(bundles));
    root.append("files", std::move(files));
    std::ostringstream out;
    MiniJson::write(root, out, 0);
    return std::move(out).str();
}

std::map<std::string, std::string> ReleaseBuilder::servedFiles() const {
    std::map<std::string, std::string> served;
    // Two entries with the same request path collapse into one, and the later body wins. Bundles
    // therefore replace files of the same name, and the manifest, stored last, replaces either.
    for (const ReleaseFile& f : files_) served["/patch/" + urlOf(f)] = f.content;
    for (const ReleaseBundle& b : bundles_) served["/patch/" + b.name] = b.archive;
    served["/patch/version.json"] = manifestText();
    return served;
}

void ReleaseBuilder::publishTo(const std::filesystem::path& root) const {
    // Drops the leading slash. With it the request would count as an absolute path on POSIX, and
    // `root / request` would discard root.
    for (const auto& [request, body] : servedFiles()) writeFile(root / request.substr(1), body);
}

// Writes to the listed path, not the url, and leaves out bundles and version.json.
void ReleaseBuilder::installTo(const std::filesystem::path& installDir) const {
    for (const ReleaseFile& f : files_) writeFile(installDir / f.path, f.content);
}
