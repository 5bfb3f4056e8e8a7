#pragma once
// The install record of a run while its steps fill it: the recorded hashes,
// the installed version and the record's path. Workers only append what they
// delivered to a short list; the record on disk follows either when a step
// asks (write()) or, during a step that set a frequency, from a writer thread
// of the keeper's own that merges the list and writes the whole record while
// the workers go on. Those periodic writes are coalesced: one at a time, and
// none sooner than `interval` after the previous one ended, so an install of
// many small files costs a few writes a second however fast files arrive.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "update/install_record.h"

class StepClock;

class RecordKeeper {
public:
    static constexpr std::chrono::milliseconds kDefaultInterval{1000};
    // What a write does (writeInstallRecord unless a test watches the writes).
    using Writer = std::function<bool(const std::filesystem::path&, const RecordedHashes&, std::int32_t)>;

    // `clock` times the interval between periodic writes (the default: the
    // system's steady clock).
    RecordKeeper(std::filesystem::path path, RecordedHashes hashes, std::int32_t installedVersion);
    RecordKeeper(std::filesystem::path path, RecordedHashes hashes, std::int32_t installedVersion,
                 StepClock& clock, std::chrono::milliseconds interval = kDefaultInterval,
                 Writer writer = writeInstallRecord);
    RecordKeeper(const RecordKeeper&) = delete;
    RecordKeeper& operator=(const RecordKeeper&) = delete;
    // Ends the writer thread; what was recorded since the last write is not
    // written (the run writes at the end of each step itself).
    ~RecordKeeper();

    // With a count above 0, the record is written in the background from now
    // on: every `count`-th record() asks for a write, and anything recorded
    // and still unwritten after the interval is written too. With 0, the
    // background writes end (a write under way is waited for) and the record
    // is only written by write(). The count starts again here.
    void writeEvery(std::uint32_t count);

    // Notes that `path` now holds the file of `digest`. Any thread; never
    // waits for a write.
    void record(std::string path, std::string digest);

    // Writes the record now, with everything recorded so far, after any write
    // under way. Any thread.
    void write();

    // The hashes as recorded so far; only while no step runs.
    const RecordedHashes& hashes();
    std::int32_t installedVersion() const { return installedVersion_; }
    const std::filesystem::path& path() const { return path_; }

private:
    enum class Write { Never, IfUnwritten, Always };
    void writerLoop();
    // Under writeLock_: takes the fresh records into hashes_, then writes the
    // record as `when` says.
    void mergeAndWrite(Write when);
    void stopWriter();

    const std::filesystem::path path_;
    const std::int32_t installedVersion_;
    StepClock& clock_;
    const std::chrono::nanoseconds interval_;
    const Writer writer_;

    // Held for a whole merge and write, so writes never overlap and each
    // holds all that an earlier one held. Taken before lock_, never after.
    std::mutex writeLock_;
    RecordedHashes hashes_;

    // Guards what follows; held only for short changes.
    std::mutex lock_;
    std::condition_variable wake_;
    std::vector<std::pair<std::string, std::string>> fresh_;
    std::uint32_t writeEvery_ = 0;
    std::uint32_t sinceAsk_ = 0;
    bool asked_ = false;
    std::optional<std::int64_t> unwrittenSince_;
    std::optional<std::int64_t> lastWriteEnd_;
    bool stopping_ = false;
    std::thread writerThread_;
};
