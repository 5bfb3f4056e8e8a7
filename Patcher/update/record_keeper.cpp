/*
 * Collects path and digest pairs from worker threads and merges them into one map that is written
 * out whole. record() only appends to fresh_ under lock_; mergeAndWrite(), always called with
 * writeLock_ held, moves that list into hashes_ and calls the writer. It is reached from write(),
 * from hashes() without writing, and from the background thread that writeEvery() starts. That
 * thread decides when to write from asked_, unwrittenSince_ and lastWriteEnd_, all guarded by
 * lock_.
 */
#include "update/record_keeper.h"

#include <algorithm>

#include "update/step_clock.h"

namespace {

// How long the writer sleeps at most before it looks at the clock again: the
// clock may be one that a test moves by hand.
constexpr std::chrono::milliseconds kLookAgain{50};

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
      hashes_(std::move(hashes)) {}

RecordKeeper::~RecordKeeper() { stopWriter(); }

void RecordKeeper::writeEvery(std::uint32_t count) {
    // Must come before lock_ is taken: stopWriter() takes it too, and the thread it joins needs it
    // to finish.
    if (count == 0) stopWriter();
    std::lock_guard<std::mutex> guard(lock_);
    writeEvery_ = count;
    sinceAsk_ = 0;
    asked_ = false;
    if (count == 0 || writerThread_.joinable()) return;
    // Anything recorded before counts from now.
    if (!fresh_.empty()) unwrittenSince_ = clock_.nowNs();
    writerThread_ = std::thread([this] { writerLoop(); });
}

void RecordKeeper::record(std::string path, std::string digest) {
    std::lock_guard<std::mutex> guard(lock_);
    fresh_.emplace_back(std::move(path), std::move(digest));
    if (writeEvery_ == 0) return;
    bool wake = false;
    if (!unwrittenSince_) {
        unwrittenSince_ = clock_.nowNs();
        wake = true;
    }
    // With a count of 3, the third record sets asked_ and the count restarts, so the sixth asks
    // again.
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

const RecordedHashes& RecordKeeper::hashes() {
    std::lock_guard<std::mutex> writing(writeLock_);
    // Leaves asked_ and unwrittenSince_ as they are, so records merged here still count as
    // unwritten and the writer thread still writes them.
    mergeAndWrite(Write::Never);
    return hashes_;
}

void RecordKeeper::mergeAndWrite(Write when) {
    std::vector<std::pair<std::string, std::string>> fresh;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // A write() may have taken everything while the writer waited here.
        if (when == Write::IfUnwritten && !unwrittenSince_) return;
        fresh.swap(fresh_);
        if (when != Write::Never) {
            asked_ = false;
            unwrittenSince_.reset();
        }
    }
    for (auto& [path, digest] : fresh) hashes_.insert_or_assign(std::move(path), std::move(digest));
    fresh = {};
    if (when == Write::Never) return;

    // Runs without lock_, so record() can go on during a slow write; what it adds sets
    // unwrittenSince_ anew and waits for the next one.
    const bool written = writer_(path_, hashes_, installedVersion_);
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
        // With an interval of 1000 ms, a first unwritten record at 200 and a last write ended at
        // 500, the next is due at 1500, not 1200. A request at 700 does not bring it forward.
        if (lastWriteEnd_) dueAt = std::max(dueAt, *lastWriteEnd_ + interval);
        if (now < dueAt) {
            wake_.wait_for(lock, std::clamp<std::chrono::nanoseconds>(std::chrono::nanoseconds(dueAt - now),
                                                                      std::chrono::milliseconds(1), kLookAgain));
            continue;
        }
        // lock_ is released first because writeLock_ must be taken before it; holding on here
        // could deadlock with write().
        lock.unlock();
        {
            std::lock_guard<std::mutex> writing(writeLock_);
            mergeAndWrite(Write::IfUnwritten);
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
    // Cleared so that a later writeEvery() can start a new thread whose loop does not end at once.
    stopping_ = false;
}
