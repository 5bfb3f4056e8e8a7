#include "update/bundles/zip_archive.h"

#include <zip.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/new_file.h"
#include "core/sha256.h"

namespace {

constexpr std::size_t kCopyBlock = 1 << 20;
constexpr std::uint32_t kDosDirectoryAttribute = 0x10;

struct ZipFileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

bool readableMethod(const zip_stat_t& stat) {
    if (!(stat.valid & ZIP_STAT_COMP_METHOD) || !(stat.valid & ZIP_STAT_ENCRYPTION_METHOD)) return false;
    if (stat.encryption_method != ZIP_EM_NONE) return false;
    return stat.comp_method == ZIP_CM_STORE || stat.comp_method == ZIP_CM_DEFLATE;
}

std::uint64_t little(const unsigned char* p, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// Code page 437, the zip format's encoding of names without the UTF-8 flag:
// the code points of bytes 0x80 to 0xFF. Bytes below 0x80 are ASCII.
constexpr std::uint16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

std::string cp437ToUtf8(std::string_view name) {
    std::string out;
    out.reserve(name.size() * 2);
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out += c;
            continue;
        }
        const std::uint16_t cp = kCp437High[byte - 0x80];
        if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
        } else {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        }
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

std::uint32_t crc32Of(std::string_view bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= static_cast<unsigned char>(c);
        for (int k = 0; k < 8; ++k) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    return crc ^ 0xFFFFFFFFu;
}

constexpr std::uint16_t kUtf8NameFlag = 1 << 11;  // general purpose bit 11
constexpr std::uint16_t kUnicodePathField = 0x7075;

// The UTF-8 name of an Info-ZIP Unicode Path extra field (version 1) when the
// field still belongs to the stored name: it carries that name's CRC-32, and
// a tool that renamed the entry without knowing the field left it stale.
std::optional<std::string> unicodePathName(std::string_view extra, std::string_view rawName) {
    std::size_t at = 0;
    while (extra.size() - at >= 4) {
        const auto* p = reinterpret_cast<const unsigned char*>(extra.data() + at);
        const auto id = static_cast<std::uint16_t>(little(p, 2));
        const auto size = static_cast<std::size_t>(little(p + 2, 2));
        if (size > extra.size() - at - 4) return std::nullopt;
        if (id == kUnicodePathField && size >= 5 && p[4] == 1 && little(p + 5, 4) == crc32Of(rawName))
            return std::string(extra.substr(at + 9, size - 5));
        at += 4 + size;
    }
    return std::nullopt;
}

// An entry's name as UTF-8, following the zip format: the bytes as they are
// when the entry has the UTF-8 flag or a matching Unicode Path field, code
// page 437 otherwise. A NUL ends the name; at most kMaxNameBytes bytes of the
// stored name count.
std::string utf8EntryName(std::string raw, bool utf8Flag, const std::optional<std::string>& unicodePath) {
    const auto cut = [](std::string& name) {
        name.resize(std::min({name.find('\0'), name.size(), ZipArchive::kMaxNameBytes}));
    };
    if (!utf8Flag && unicodePath) {
        std::string name = *unicodePath;
        cut(name);
        return name;
    }
    cut(raw);
    return utf8Flag ? raw : cp437ToUtf8(raw);
}

// The entry names as the central directory holds them, as UTF-8.
// libzip turns a NUL inside a name into a space, which would hide where the
// name ends. Empty when the directory cannot be walked here; libzip's names
// are used then.
std::vector<std::string> utf8EntryNames(const std::filesystem::path& archive, std::uint64_t count) {
    std::ifstream in(archive, std::ios::binary);
    if (!in) return {};
    in.seekg(0, std::ios::end);
    const auto fileSize = static_cast<std::uint64_t>(in.tellg());
    const std::uint64_t tail = std::min<std::uint64_t>(fileSize, 0xFFFF + 22 + 20);
    std::vector<unsigned char> end(tail);
    in.seekg(static_cast<std::streamoff>(fileSize - tail));
    if (!in.read(reinterpret_cast<char*>(end.data()), static_cast<std::streamsize>(tail))) return {};

    std::size_t eocd = std::string::npos;
    for (std::size_t i = tail >= 22 ? tail - 22 + 1 : 0; i-- > 0;)
        if (little(&end[i], 4) == 0x06054b50) {
            eocd = i;
            break;
        }
    if (eocd == std::string::npos) return {};
    std::uint64_t offset = little(&end[eocd + 16], 4);
    if (offset == 0xFFFFFFFFu && eocd >= 20 && little(&end[eocd - 20], 4) == 0x07064b50) {
        std::array<unsigned char, 56> record{};
        in.seekg(static_cast<std::streamoff>(little(&end[eocd - 20 + 8], 8)));
        if (!in.read(reinterpret_cast<char*>(record.data()), record.size()) || little(record.data(), 4) != 0x06064b50)
            return {};
        offset = little(&record[48], 8);
    }

    std::vector<std::string> names;
    names.reserve(count);
    in.seekg(static_cast<std::streamoff>(offset));
    std::array<unsigned char, 46> header{};
    for (std::uint64_t i = 0; i < count; ++i) {
        if (!in.read(reinterpret_cast<char*>(header.data()), header.size()) || little(header.data(), 4) != 0x02014b50)
            return {};
        const bool utf8Flag = (little(&header[8], 2) & kUtf8NameFlag) != 0;
        const auto nameLength = static_cast<std::size_t>(little(&header[28], 2));
        const auto extraLength = static_cast<std::size_t>(little(&header[30], 2));
        const auto skip = static_cast<std::streamoff>(little(&header[32], 2));
        std::string name(nameLength, '\0');
        std::string extra(extraLength, '\0');
        if (!in.read(name.data(), static_cast<std::streamsize>(nameLength))) return {};
        if (!in.read(extra.data(), static_cast<std::streamsize>(extraLength))) return {};
        in.seekg(skip, std::ios::cur);
        const std::optional<std::string> unicodePath = utf8Flag ? std::nullopt : unicodePathName(extra, name);
        names.push_back(utf8EntryName(std::move(name), utf8Flag, unicodePath));
    }
    return names;
}

// libzip takes a file name the way the platform's C file functions do: the
// bytes on POSIX, UTF-8 on Windows (it converts to UTF-16 itself there).
std::string libzipFileName(const std::filesystem::path& path) {
#ifdef _WIN32
    const std::u8string name = path.u8string();
    return std::string(name.begin(), name.end());
#else
    return path.native();
#endif
}

void setModificationTime(const std::filesystem::path& file, std::time_t mtime) {
    using namespace std::chrono;
    const auto when = file_clock::from_sys(system_clock::from_time_t(mtime));
    std::error_code ec;
    std::filesystem::last_write_time(file, when, ec);
}

// The digest of an entry's content as it is copied; ended however the copy ends.
class ContentHash {
public:
    ContentHash() : hash_(hasher_.beginHash()) {}
    ~ContentHash() {
        try {
            if (hash_) hasher_.finishHex(hash_);
        } catch (const std::exception&) {}
    }
    ContentHash(const ContentHash&) = delete;
    ContentHash& operator=(const ContentHash&) = delete;

    void add(const void* data, std::size_t size) { hasher_.hashData(hash_, data, size); }
    std::string finish() {
        Sha256Hasher::HashHandle hash = hash_;
        hash_ = nullptr;
        return hasher_.finishHex(hash);
    }

private:
    Sha256Hasher hasher_;
    Sha256Hasher::HashHandle hash_;
};

}  // namespace

struct ZipArchive::Impl {
    zip_t* zip = nullptr;
    std::vector<std::string> names;  // UTF-8, from the central directory
    std::vector<char> block;
};

ZipArchive::ZipArchive() : impl_(std::make_unique<Impl>()) {}

ZipArchive::~ZipArchive() { close(); }

bool ZipArchive::open(const std::filesystem::path& archive) {
    close();
    int error = 0;
    impl_->zip = zip_open(libzipFileName(archive).c_str(), ZIP_RDONLY, &error);
    if (!impl_->zip) return false;
    impl_->names = utf8EntryNames(archive, entryCount());
    return true;
}

void ZipArchive::close() {
    if (impl_->zip) zip_discard(impl_->zip);  // read-only: nothing to write back
    impl_->zip = nullptr;
    impl_->names.clear();
}

bool ZipArchive::isOpen() const { return impl_->zip != nullptr; }

std::uint64_t ZipArchive::entryCount() const {
    if (!impl_->zip) return 0;
    const zip_int64_t count = zip_get_num_entries(impl_->zip, 0);
    return count > 0 ? static_cast<std::uint64_t>(count) : 0;
}

bool ZipArchive::isDirectory(std::uint64_t index) const {
    const char* name = impl_->zip ? zip_get_name(impl_->zip, index, ZIP_FL_ENC_RAW) : nullptr;
    if (name) {
        const std::size_t length = std::strlen(name);
        if (length > 0 && name[length - 1] == '/') return true;
    }
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (!impl_->zip || zip_file_get_external_attributes(impl_->zip, index, 0, &system, &attributes) != 0) return false;
    return (attributes & kDosDirectoryAttribute) != 0;
}

std::string ZipArchive::entryName(std::uint64_t index) const {
    if (index < impl_->names.size()) return impl_->names[index];
    // Strict: UTF-8 for flagged entries, code page 437 for the others, as the
    // default guess would read a CP437 name that happens to be valid UTF-8 as UTF-8.
    const char* name = impl_->zip ? zip_get_name(impl_->zip, index, ZIP_FL_ENC_STRICT) : nullptr;
    if (!name) return {};
    return std::string(name, strnlen(name, kMaxNameBytes));
}

ZipArchive::Write ZipArchive::extractToFile(std::uint64_t index, const std::filesystem::path& destination,
                                            std::uint64_t sizeLimit, std::string* sha256) {
    if (!impl_->zip) return Write::Failed;
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(impl_->zip, index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE)) return Write::Failed;
    if (!readableMethod(stat)) return Write::Failed;
    if (stat.size > sizeLimit) return Write::TooLarge;

    // libzip checks the CRC-32 and the length when the last byte has been read.
    std::unique_ptr<zip_file_t, ZipFileCloser> entry(zip_fopen_index(impl_->zip, index, 0));
    if (!entry) return Write::Failed;
    std::unique_ptr<std::FILE, FileCloser> out(openNewFile(destination));
    if (!out) return Write::Failed;
    std::setvbuf(out.get(), nullptr, _IONBF, 0);

    std::optional<ContentHash> hash;
    if (sha256) hash.emplace();
    if (impl_->block.empty()) impl_->block.resize(kCopyBlock);
    std::uint64_t written = 0;
    for (;;) {
        const zip_int64_t n = zip_fread(entry.get(), impl_->block.data(), impl_->block.size());
        if (n < 0) return Write::Failed;
        if (n == 0) break;
        const auto count = static_cast<std::size_t>(n);
        if (std::fwrite(impl_->block.data(), 1, count, out.get()) != count) return Write::Failed;
        if (hash) hash->add(impl_->block.data(), count);
        written += count;
        if (written > stat.size) return Write::Failed;
    }
    if (written != stat.size) return Write::Failed;
    if (std::fclose(out.release()) != 0) return Write::Failed;
    if (hash) *sha256 = hash->finish();
    if (stat.valid & ZIP_STAT_MTIME) setModificationTime(destination, stat.mtime);
    return Write::Written;
}
