#pragma once
// The install record of a run while its steps fill it: the recorded hashes,
// the installed version and the record's path, behind one mutex, so that the
// workers of a step can record what they delivered and the record on disk
// follows at the frequency the step chooses.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>

#include "update/install_record.h"

class RecordKeeper {
public:
    RecordKeeper(std::filesystem::path path, RecordedHashes hashes, std::int32_t installedVersion);
    RecordKeeper(const RecordKeeper&) = delete;
    RecordKeeper& operator=(const RecordKeeper&) = delete;

    // From now on the record is written after every `count`-th record() (0:
    // only by write()). The count starts again here.
    void writeEvery(std::uint32_t count);

    // Notes that `path` now holds the file of `digest`; writes the record when
    // the frequency says so. Any thread.
    void record(const std::string& path, const std::string& digest);

    // Writes the record now. Any thread.
    void write();

    // The hashes as recorded so far; only while no step runs.
    const RecordedHashes& hashes() const { return hashes_; }
    std::int32_t installedVersion() const { return installedVersion_; }
    const std::filesystem::path& path() const { return path_; }

private:
    const std::filesystem::path path_;
    const std::int32_t installedVersion_;
    std::mutex lock_;
    RecordedHashes hashes_;
    std::uint32_t writeEvery_ = 0;
    std::uint32_t sinceWrite_ = 0;
};
