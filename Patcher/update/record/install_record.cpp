#include "update/record/install_record.h"

#include <algorithm>
#include <exception>
#include <fstream>
#include <functional>
#include <iterator>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "core/mini_json.h"
#include "core/own_file.h"
#include "core/patcher_context.h"
#include "core/text.h"
#include "net/debug_log.h"
#include "net/server_manifest.h"

namespace {

// Only a regular file is read: a folder at the name would give a bogus size
// and a pipe would hold the read.
bool isRegularFile(const std::filesystem::path& file) {
    std::error_code ec;
    return std::filesystem::is_regular_file(file, ec);
}

bool readWholeFile(const std::filesystem::path& file, std::string& text) {
    if (!isRegularFile(file)) return false;
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    if (size > 0) {
        text.resize(static_cast<std::size_t>(size));
        in.read(text.data(), size);
        text.resize(static_cast<std::size_t>(in.gcount()));
    } else {
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return true;
}

}  // namespace

bool installRecordIsCopyOf(const std::filesystem::path& file, std::string_view text) {
    if (!isRegularFile(file)) return false;
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    in.seekg(0, std::ios::end);
    if (in.tellg() != static_cast<std::streamoff>(text.size())) return false;
    in.seekg(0, std::ios::beg);
    std::vector<char> piece(1 << 16);
    for (std::size_t done = 0; done < text.size();) {
        in.read(piece.data(), static_cast<std::streamsize>(std::min(piece.size(), text.size() - done)));
        const auto got = static_cast<std::size_t>(in.gcount());
        if (got == 0 || text.compare(done, got, std::string_view(piece.data(), got)) != 0) return false;
        done += got;
    }
    return in.peek() == std::ifstream::traits_type::eof();
}

namespace {

std::filesystem::path stagedName(const std::filesystem::path& file) {
    std::filesystem::path staged = file;
    staged += ".next";
    return staged;
}

void logWriteFailure(const std::filesystem::path& file, int error) {
    std::string name;
    try {
        name = pathToNarrow(file);
    } catch (const std::exception&) {
        name = kInstallRecordName;
    }
    // The debug log lives beside the record, in the install directory.
    PatcherContext beside;
    beside.installDir = file.parent_path();
    appendDebugLog(beside.debugLogPath(), "WriteFile " + name + " err=" + std::to_string(error));
}

// The text is let go once parsed, and the names and digests are moved into
// the map, so that a large record is never held twice over.
RecordedHashes parseRecord(std::string text, std::int32_t& installedVersion) {
    ServerManifest manifest;
    std::string error;
    const bool parsed = parseManifest(text, manifest, error);
    std::string().swap(text);
    if (!parsed) return {};
    installedVersion = manifest.version;
    RecordedHashes hashes;
    for (FileEntry& entry : manifest.files) {
        hashes.insert_or_assign(std::move(entry.path), std::move(entry.sha256));
        std::string().swap(entry.url);
    }
    return hashes;
}

}  // namespace

RecordedHashes recordedHashesOf(const ServerManifest& manifest) {
    RecordedHashes hashes;
    for (const FileEntry& entry : manifest.files) hashes[entry.path] = entry.sha256;
    return hashes;
}

RecordedHashes readInstallRecord(const std::filesystem::path& file, std::int32_t& installedVersion) {
    std::string text;
    if (!readWholeFile(file, text)) return {};
    return parseRecord(std::move(text), installedVersion);
}

RecordedHashes readInstallRecord(const std::filesystem::path& file, std::int32_t& installedVersion,
                                 const std::string& manifestText, const ServerManifest& manifest) {
    if (!installRecordIsCopyOf(file, manifestText)) return readInstallRecord(file, installedVersion);
    installedVersion = manifest.version;
    return recordedHashesOf(manifest);
}

namespace {

// The layout MiniJson::write gives the tree {"version": N, "files": [{"path":
// P, "sha256": D}, ...]}, made straight from the files in pieces of about
// kPiece bytes: a record of 100,000 files is written often during an install
// and is never held whole.
template <typename Files>
class RecordPieces {
public:
    static constexpr std::size_t kPiece = 1 << 18;

    RecordPieces(const Files& files, std::int32_t installedVersion)
        : files_(files),
          next_(files.begin()),
          version_(installedVersion) {}

    std::string_view operator()() {
        piece_.clear();
        if (stage_ == Stage::Done) return {};
        if (stage_ == Stage::Head) {
            piece_ += "{\n  \"version\": ";
            piece_ += std::to_string(version_);
            piece_ += ",\n  \"files\": ";
            piece_ += files_.empty() ? "[]" : "[\n";
            stage_ = Stage::Entries;
        }
        for (; next_ != files_.end() && piece_.size() < kPiece; ++next_) {
            const auto& [path, sha256] = *next_;
            if (next_ != files_.begin()) piece_ += ",\n";
            piece_ += "    {\n      \"path\": ";
            MiniJson::appendString(piece_, path);
            piece_ += ",\n      \"sha256\": ";
            MiniJson::appendString(piece_, sha256);
            piece_ += "\n    }";
        }
        if (next_ == files_.end()) {
            if (!files_.empty()) piece_ += "\n  ]";
            piece_ += "\n}";
            stage_ = Stage::Done;
        }
        return piece_;
    }

private:
    enum class Stage { Head, Entries, Done };
    const Files& files_;
    typename Files::const_iterator next_;
    const std::int32_t version_;
    Stage stage_ = Stage::Head;
    std::string piece_;
};

template <typename Files>
std::string recordText(const Files& files, std::int32_t installedVersion) {
    RecordPieces<Files> pieces(files, installedVersion);
    std::string text;
    for (std::string_view piece = pieces(); !piece.empty(); piece = pieces()) text += piece;
    return text;
}

// False, after the line in the debug log.
bool logUnwritten(const std::filesystem::path& file, int error) {
    logWriteFailure(file, error);
    return false;
}

}  // namespace

std::string installRecordText(const RecordedHashes& hashes, std::int32_t installedVersion) {
    return recordText(hashes, installedVersion);
}

bool writeInstallRecord(const std::filesystem::path& file, const RecordedHashes& hashes,
                        std::int32_t installedVersion) {
    return replaceInstallRecord(file, installRecordText(hashes, installedVersion));
}

bool writeRecordedFiles(const std::filesystem::path& file, const RecordedFiles& files, std::int32_t installedVersion) {
    int error = 0;
    RecordPieces<RecordedFiles> pieces(files, installedVersion);
    return replaceOwnFileInPieces(file, std::ref(pieces), error) || logUnwritten(file, error);
}

bool replaceInstallRecord(const std::filesystem::path& file, std::string_view text) {
    int error = 0;
    return replaceOwnFile(file, text, error) || logUnwritten(file, error);
}

bool stageInstallRecord(const std::filesystem::path& file, std::string_view text) {
    int error = 0;
    return replaceOwnFile(stagedName(file), text, error);
}

bool stageInstallRecordCopy(const std::filesystem::path& file) {
    // A new file at the staged name (no existing one, no link, is written through).
    std::error_code ec;
    std::filesystem::remove(stagedName(file), ec);
    ec.clear();
    if (std::filesystem::copy_file(file, stagedName(file), std::filesystem::copy_options::none, ec)) return true;
    dropStagedInstallRecord(file);
    logWriteFailure(stagedName(file), ec.value());
    return false;
}

bool commitStagedInstallRecord(const std::filesystem::path& file) {
    std::error_code ec;
    std::filesystem::rename(stagedName(file), file, ec);
    if (!ec) return true;
    dropStagedInstallRecord(file);
    logWriteFailure(file, ec.value());
    return false;
}

void dropStagedInstallRecord(const std::filesystem::path& file) {
    std::error_code ec;
    std::filesystem::remove(stagedName(file), ec);
}
