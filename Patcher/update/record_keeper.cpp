#include "update/record_keeper.h"

#include <utility>

RecordKeeper::RecordKeeper(std::filesystem::path path, RecordedHashes hashes, std::int32_t installedVersion)
    : path_(std::move(path)), installedVersion_(installedVersion), hashes_(std::move(hashes)) {}

void RecordKeeper::writeEvery(std::uint32_t count) {
    std::lock_guard<std::mutex> guard(lock_);
    writeEvery_ = count;
    sinceWrite_ = 0;
}

void RecordKeeper::record(const std::string& path, const std::string& digest) {
    std::lock_guard<std::mutex> guard(lock_);
    hashes_[path] = digest;
    if (writeEvery_ == 0 || ++sinceWrite_ < writeEvery_) return;
    sinceWrite_ = 0;
    writeInstallRecord(path_, hashes_, installedVersion_);
}

void RecordKeeper::write() {
    std::lock_guard<std::mutex> guard(lock_);
    writeInstallRecord(path_, hashes_, installedVersion_);
}
