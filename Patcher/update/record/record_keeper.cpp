#include "update/record/record_keeper.h"

#include <algorithm>
#include <exception>
#include <system_error>

#include "net/server_manifest.h"
#include "update/steps/step_clock.h"

namespace {

// How long the writer sleeps at most before it looks at the clock again: the
// clock may be one that a test moves by hand.
constexpr std::chrono::milliseconds kLookAgain{50};

bool byPath(const RecordedFile& a, const RecordedFile& b) { return a.path < b.path; }

// `files` (sorted, each path once) with `fresh` (in the order recorded) laid
// over it: a later record of a path replaces any earlier one.
RecordedFiles overlay(const RecordedFiles& files, RecordedFiles& fresh) {
    std::stable_sort(fresh.begin(), fresh.end(), byPath);
    RecordedFiles merged;
    merged.reserve(files.size() + fresh.size());
    auto old = files.begin();
    for (auto f = fresh.begin(); f != fresh.end(); ++f) {
        if (f + 1 != fresh.end() && f[1].path == f->path) continue;  // the last of equals counts
        while (old != files.end() && old->path < f->path) merged.push_back(*old++);
        if (old != files.end() && old->path == f->path) ++old;
        merged.push_back(*f);
    }
    merged.insert(merged.end(), old, files.end());
    return merged;
}

}  // namespace

RecordKeeper::RecordKeeper(std::filesystem::path path, RecordedHashes hashes, std::int32_t installedVersion)
    : RecordKeeper(std::move(path), std::move(hashes), installedVersion, systemStepClock()) {}

RecordKeeper::RecordKeeper(std::filesystem::path path, RecordedHashes hashes, std::int32_t installedVersion,
                           StepClock& clock, std::chrono::milliseconds interval, Writer writer)
    : path_(std::move(path)),
      installedVersion_(installedVersion),
      clock_(clock),
      interval_(interval),
      writer_(std::move(writer)),
      atStart_(std::move(hashes)) {}

RecordKeeper::~RecordKeeper() { stopWriter(); }

void RecordKeeper::writeEvery(std::uint32_t count) {
    if (count == 0) stopWriter();
    std::lock_guard<std::mutex> guard(lock_);
    writeEvery_ = count;
    sinceAsk_ = 0;
    asked_ = false;
    if (count == 0 || writerThread_.joinable()) return;
    // Anything recorded before counts from now.
    if (!fresh_.empty()) unwrittenSince_ = clock_.nowNs();
    try {
        writerThread_ = std::thread([this] { writerLoop(); });
    } catch (const std::system_error&) {
        writeEvery_ = 0;  // no writer: the step's end writes the record
    }
}

void RecordKeeper::record(const FileEntry& entry) {
    std::lock_guard<std::mutex> guard(lock_);
    fresh_.push_back({entry.path, entry.sha256});
    noteRecorded();
}

void RecordKeeper::record(std::string path, std::string digest) {
    std::lock_guard<std::mutex> guard(lock_);
    const std::string& keptPath = copies_.emplace_back(std::move(path));
    fresh_.push_back({keptPath, copies_.emplace_back(std::move(digest))});
    noteRecorded();
}

void RecordKeeper::noteRecorded() {
    if (writeEvery_ == 0) return;
    bool wake = false;
    if (!unwrittenSince_) {
        unwrittenSince_ = clock_.nowNs();
        wake = true;
    }
    if (++sinceAsk_ >= writeEvery_) {
        sinceAsk_ = 0;
        asked_ = true;
        wake = true;
    }
    if (wake) wake_.notify_one();
}

void RecordKeeper::write() {
    std::lock_guard<std::mutex> writing(writeLock_);
    mergeAndWrite(Write::Always);
}

void RecordKeeper::mergeAndWrite(Write when) {
    RecordedFiles fresh;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // A write() may have taken everything while the writer waited here.
        if (when == Write::IfUnwritten && !unwrittenSince_) return;
        fresh.swap(fresh_);
        asked_ = false;
        unwrittenSince_.reset();
    }
    if (!seeded_) {
        files_.reserve(atStart_.size());
        for (const auto& [path, digest] : atStart_) files_.push_back({path, digest});
        seeded_ = true;
    }
    if (!fresh.empty()) files_ = overlay(files_, fresh);
    fresh = {};

    const bool written =
        writer_ ? writer_(path_, files_, installedVersion_) : writeRecordedFiles(path_, files_, installedVersion_);
    std::lock_guard<std::mutex> guard(lock_);
    lastWriteEnd_ = clock_.nowNs();
    // A record that could not be written is tried again after the interval.
    if (!written && !unwrittenSince_) unwrittenSince_ = lastWriteEnd_;
}

void RecordKeeper::writerLoop() {
    std::unique_lock<std::mutex> lock(lock_);
    while (!stopping_) {
        if (!unwrittenSince_) {
            wake_.wait(lock);
            continue;
        }
        const std::int64_t now = clock_.nowNs();
        const std::int64_t interval = interval_.count();
        std::int64_t dueAt = asked_ ? now : *unwrittenSince_ + interval;
        if (lastWriteEnd_) dueAt = std::max(dueAt, *lastWriteEnd_ + interval);
        if (now < dueAt) {
            wake_.wait_for(lock, std::clamp<std::chrono::nanoseconds>(std::chrono::nanoseconds(dueAt - now),
                                                                      std::chrono::milliseconds(1), kLookAgain));
            continue;
        }
        lock.unlock();
        try {
            std::lock_guard<std::mutex> writing(writeLock_);
            mergeAndWrite(Write::IfUnwritten);
        } catch (const std::exception&) {
            // Out of memory: what it held is written, if at all, by the run's last write.
        }
        lock.lock();
    }
}

void RecordKeeper::stopWriter() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (!writerThread_.joinable()) return;
        stopping_ = true;
    }
    wake_.notify_one();
    writerThread_.join();
    std::lock_guard<std::mutex> guard(lock_);
    writerThread_ = std::thread();
    stopping_ = false;
}
