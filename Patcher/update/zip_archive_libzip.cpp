#include "update/zip_archive.h"

#include <zip.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <vector>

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

void setModificationTime(const std::filesystem::path& file, std::time_t mtime) {
    using namespace std::chrono;
    const auto when = file_clock::from_sys(system_clock::from_time_t(mtime));
    std::error_code ec;
    std::filesystem::last_write_time(file, when, ec);
}

}  // namespace

struct ZipArchive::Impl {
    zip_t* zip = nullptr;
    std::vector<char> block;
};

ZipArchive::ZipArchive() : impl_(std::make_unique<Impl>()) {}

ZipArchive::~ZipArchive() { close(); }

bool ZipArchive::open(const std::filesystem::path& archive) {
    close();
    int error = 0;
    impl_->zip = zip_open(archive.c_str(), ZIP_RDONLY, &error);
    return impl_->zip != nullptr;
}

void ZipArchive::close() {
    if (impl_->zip) zip_discard(impl_->zip);  // read-only: nothing to write back
    impl_->zip = nullptr;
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
    if (!impl_->zip || zip_file_get_external_attributes(impl_->zip, index, 0, &system, &attributes) != 0)
        return false;
    return (attributes & kDosDirectoryAttribute) != 0;
}

std::string ZipArchive::entryName(std::uint64_t index) const {
    const char* name = impl_->zip ? zip_get_name(impl_->zip, index, ZIP_FL_ENC_RAW) : nullptr;
    if (!name) return {};
    return std::string(name, strnlen(name, kMaxNameBytes));
}

bool ZipArchive::extractToFile(std::uint64_t index, const std::filesystem::path& destination) {
    if (!impl_->zip) return false;
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(impl_->zip, index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE)) return false;
    if (!readableMethod(stat)) return false;

    // libzip checks the CRC-32 and the length when the last byte has been read.
    std::unique_ptr<zip_file_t, ZipFileCloser> entry(zip_fopen_index(impl_->zip, index, 0));
    if (!entry) return false;
    std::unique_ptr<std::FILE, FileCloser> out(std::fopen(destination.c_str(), "wb"));
    if (!out) return false;
    std::setvbuf(out.get(), nullptr, _IONBF, 0);

    if (impl_->block.empty()) impl_->block.resize(kCopyBlock);
    std::uint64_t written = 0;
    for (;;) {
        const zip_int64_t n = zip_fread(entry.get(), impl_->block.data(), impl_->block.size());
        if (n < 0) return false;
        if (n == 0) break;
        const auto count = static_cast<std::size_t>(n);
        if (std::fwrite(impl_->block.data(), 1, count, out.get()) != count) return false;
        written += count;
        if (written > stat.size) return false;
    }
    if (written != stat.size) return false;
    if (std::fclose(out.release()) != 0) return false;
    if (stat.valid & ZIP_STAT_MTIME) setModificationTime(destination, stat.mtime);
    return true;
}
