/*
 * Opens a zip archive through libzip, lists its entries and copies one entry at a time to disk.
 * Opening also walks the central directory by hand, because the exact name bytes are needed; when
 * that walk fails, names come from libzip instead. Extraction refuses unsuitable entries before it
 * creates the destination, then streams blocks through one buffer that belongs to the object. The
 * libzip handle, the names and the buffer are shared by the methods without a lock. Index calls
 * give empty, false or failed results while no archive is open.
 */
#include "update/zip_archive.h"

#include <zip.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <optional>
#include <system_error>
#include <vector>

#include "core/new_file.h"
#include "core/sha256.h"

namespace {

// 1 MiB, the most one read of an entry can return.
constexpr std::size_t kCopyBlock = 1 << 20;
constexpr std::uint32_t kDosDirectoryAttribute = 0x10;

struct ZipFileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
// The result of fclose is lost here, so this serves the failure paths; a successful extraction
// closes the file by hand to see a late write error.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

bool readableMethod(const zip_stat_t& stat) {
    // libzip marks in `valid` which fields it filled in. An unfilled method field is zero after
    // zip_stat_init, which would pass for stored and unencrypted.
    if (!(stat.valid & ZIP_STAT_COMP_METHOD) || !(stat.valid & ZIP_STAT_ENCRYPTION_METHOD)) return false;
    if (stat.encryption_method != ZIP_EM_NONE) return false;
    return stat.comp_method == ZIP_CM_STORE || stat.comp_method == ZIP_CM_DEFLATE;
}

// Reads a little-endian number of up to 8 bytes, last byte first: the bytes 50 4B 05 06 give
// 0x06054b50.
std::uint64_t little(const unsigned char* p, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// The entry names exactly as the central directory holds them. libzip turns a
// NUL inside a name into a space, which would hide where the name ends. Empty
// when the directory cannot be walked here; libzip's names are used then.
std::vector<std::string> rawEntryNames(const std::filesystem::path& archive, std::uint64_t count) {
    std::ifstream in(archive, std::ios::binary);
    if (!in) return {};
    in.seekg(0, std::ios::end);
    const auto fileSize = static_cast<std::uint64_t>(in.tellg());
    // The end record is 22 bytes and may be followed by a comment of up to 65535; the 20 bytes
    // more leave room for the zip64 locator in front of it.
    const std::uint64_t tail = std::min<std::uint64_t>(fileSize, 0xFFFF + 22 + 20);
    std::vector<unsigned char> end(tail);
    in.seekg(static_cast<std::streamoff>(fileSize - tail));
    if (!in.read(reinterpret_cast<char*>(end.data()), static_cast<std::streamsize>(tail))) return {};

    std::size_t eocd = std::string::npos;
    // Searches backwards from the last place where a whole end record fits. With a tail of 100
    // bytes the first index tested is 78, so the reads at eocd + 16 stay inside the buffer. A tail
    // under 22 bytes skips the loop.
    for (std::size_t i = tail >= 22 ? tail - 22 + 1 : 0; i-- > 0;)
        if (little(&end[i], 4) == 0x06054b50) {
            eocd = i;
            break;
        }
    if (eocd == std::string::npos) return {};
    std::uint64_t offset = little(&end[eocd + 16], 4);
    // An offset of all ones means that the real one did not fit in 32 bits. The locator just
    // before the end record then gives the position of the zip64 record, whose bytes 48 to 55 hold
    // the 64-bit offset.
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
    // Position i here must be libzip's index i, as both follow the central directory. A bad header
    // drops the names already read, so one archive never mixes names from both sources.
    for (std::uint64_t i = 0; i < count; ++i) {
        if (!in.read(reinterpret_cast<char*>(header.data()), header.size()) || little(header.data(), 4) != 0x02014b50)
            return {};
        const auto nameLength = static_cast<std::size_t>(little(&header[28], 2));
        // The extra field and the comment follow the name. A name of 9 bytes with 36 extra bytes
        // and no comment puts the next header 46 + 9 + 36 = 91 bytes after this one.
        const auto skip = static_cast<std::streamoff>(little(&header[30], 2) + little(&header[32], 2));
        std::string name(nameLength, '\0');
        if (!in.read(name.data(), static_cast<std::streamsize>(nameLength))) return {};
        in.seekg(skip, std::ios::cur);
        names.push_back(std::move(name));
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
    // file_clock may count from another epoch than time_t, so the value is converted, not copied.
    const auto when = file_clock::from_sys(system_clock::from_time_t(mtime));
    // An error ends here: a file whose time cannot be set still counts as written.
    std::error_code ec;
    std::filesystem::last_write_time(file, when, ec);
}

// The digest of an entry's content as it is copied; ended however the copy ends.
class ContentHash {
public:
    ContentHash() : hash_(hasher_.beginHash()) {}
    ~ContentHash() {
        // An exception leaving a destructor would end the program, so a failed finish is dropped.
        try {
            if (hash_) hasher_.finishHex(hash_);
        } catch (const std::exception&) {
        }
    }
    ContentHash(const ContentHash&) = delete;
    ContentHash& operator=(const ContentHash&) = delete;

    void add(const void* data, std::size_t size) { hasher_.hashData(hash_, data, size); }
    std::string finish() {
        Sha256Hasher::HashHandle hash = hash_;
        // Cleared before finishHex, so that a throw there does not make the destructor finish the
        // same handle again.
        hash_ = nullptr;
        return hasher_.finishHex(hash);
    }

private:
    // Must stay declared before hash_: members are built in this order, and hash_ is started from
    // the hasher.
    Sha256Hasher hasher_;
    Sha256Hasher::HashHandle hash_;
};

}  // namespace

struct ZipArchive::Impl {
    zip_t* zip = nullptr;
    // Either empty or one name for each entry, in index order.
    std::vector<std::string> rawNames;
    std::vector<char> block;
};

ZipArchive::ZipArchive() : impl_(std::make_unique<Impl>()) {}

ZipArchive::~ZipArchive() { close(); }

bool ZipArchive::open(const std::filesystem::path& archive) {
    // Drops an archive opened earlier, so a failed open leaves neither its handle nor its names
    // behind.
    close();
    int error = 0;
    impl_->zip = zip_open(libzipFileName(archive).c_str(), ZIP_RDONLY, &error);
    if (!impl_->zip) return false;
    // The handle must be set first, since entryCount reads it. An empty list is no failure;
    // entryName then asks libzip.
    impl_->rawNames = rawEntryNames(archive, entryCount());
    return true;
}

void ZipArchive::close() {
    if (impl_->zip) zip_discard(impl_->zip);  // read-only: nothing to write back
    impl_->zip = nullptr;
    impl_->rawNames.clear();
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
    // Reached when the name has no final slash; attributes that cannot be read count as "not a
    // directory".
    if (!impl_->zip || zip_file_get_external_attributes(impl_->zip, index, 0, &system, &attributes) != 0)
        return false;
    return (attributes & kDosDirectoryAttribute) != 0;
}

std::string ZipArchive::entryName(std::uint64_t index) const {
    if (index < impl_->rawNames.size()) {
        const std::string& raw = impl_->rawNames[index];
        // Without a NUL, find returns npos and the length limit wins; a raw name "a.txt", NUL, "b"
        // comes out as "a.txt".
        return raw.substr(0, std::min(raw.find('\0'), kMaxNameBytes));
    }
    const char* name = impl_->zip ? zip_get_name(impl_->zip, index, ZIP_FL_ENC_RAW) : nullptr;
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
    // A size equal to the limit passes.
    if (stat.size > sizeLimit) return Write::TooLarge;

    // libzip checks the CRC-32 and the length when the last byte has been read.
    std::unique_ptr<zip_file_t, ZipFileCloser> entry(zip_fopen_index(impl_->zip, index, 0));
    if (!entry) return Write::Failed;
    std::unique_ptr<std::FILE, FileCloser> out(openNewFile(destination));
    if (!out) return Write::Failed;
    // Without a stdio buffer the blocks are not copied a second time, and a failed write shows at
    // its own fwrite.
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
        // Stops at the first block that passes the announced size, so the excess on disk is at
        // most one block.
        if (written > stat.size) return Write::Failed;
    }
    if (written != stat.size) return Write::Failed;
    // release() keeps the deleter from closing the file twice. The close comes before the time is
    // set, as a later write or close could change that time again.
    if (std::fclose(out.release()) != 0) return Write::Failed;
    if (hash) *sha256 = hash->finish();
    if (stat.valid & ZIP_STAT_MTIME) setModificationTime(destination, stat.mtime);
    return Write::Written;
}
