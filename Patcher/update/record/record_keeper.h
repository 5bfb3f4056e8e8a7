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
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "update/record/install_record.h"

class StepClock;
struct FileEntry;

class RecordKeeper {
public:
    static constexpr std::chrono::milliseconds kDefaultInterval{1000};
    // What a write does (writeRecordedFiles when empty; a test may watch).
    using Writer = std::function<bool(const std::filesystem::path&, const RecordedFiles&, std::int32_t)>;

    // `clock` times the interval between periodic writes (the default: the
    // system's steady clock).
    RecordKeeper(std::filesystem::path path, RecordedHashes hashes, std::int32_t installedVersion);
    RecordKeeper(std::filesystem::path path, RecordedHashes hashes, std::int32_t installedVersion, StepClock& clock,
                 std::chrono::milliseconds interval = kDefaultInterval, Writer writer = {});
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

    // Notes that the entry's path now holds the file of its digest. The entry
    // is kept by reference: it must outlive the keeper. Any thread; never
    // waits for a write.
    void record(const FileEntry& entry);
    // The same for a path and digest held nowhere else: they are copied.
    void record(std::string path, std::string digest);

    // Writes the record now, with everything recorded so far, after any write
    // under way. Any thread.
    void write();

    // The hashes of the record as it was when the keeper was made.
    const RecordedHashes& atStart() const { return atStart_; }
    std::int32_t installedVersion() const { return installedVersion_; }
    const std::filesystem::path& path() const { return path_; }

private:
    enum class Write { IfUnwritten, Always };
    void writerLoop();
    // Under writeLock_: takes the fresh records into files_, then writes the
    // record as `when` says.
    void mergeAndWrite(Write when);
    void stopWriter();
    // Under lock_, after a record: wakes the writer when a write is due.
    void noteRecorded();

    const std::filesystem::path path_;
    const std::int32_t installedVersion_;
    StepClock& clock_;
    const std::chrono::nanoseconds interval_;
    const Writer writer_;

    // Held for a whole merge and write, so writes never overlap and each
    // holds all that an earlier one held. Taken before lock_, never after.
    std::mutex writeLock_;
    const RecordedHashes atStart_;
    // The files of the record, viewing atStart_, the entries recorded and
    // copies_; filled from atStart_ at the first merge.
    RecordedFiles files_;
    bool seeded_ = false;

    // Guards what follows; held only for short changes.
    std::mutex lock_;
    std::condition_variable wake_;
    RecordedFiles fresh_;
    std::deque<std::string> copies_;  // never moves what it holds
    std::uint32_t writeEvery_ = 0;
    std::uint32_t sinceAsk_ = 0;
    bool asked_ = false;
    std::optional<std::int64_t> unwrittenSince_;
    std::optional<std::int64_t> lastWriteEnd_;
    bool stopping_ = false;
    std::thread writerThread_;
};
