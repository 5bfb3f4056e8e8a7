#include "update/download/hash_pipeline.h"

#include <algorithm>
#include <atomic>
#include <utility>

namespace {

std::atomic<unsigned> slotsInUse{0};

}  // namespace

unsigned HashPipelineSlot::limit() { return std::max(1u, std::thread::hardware_concurrency() / 2); }

HashPipelineSlot::HashPipelineSlot() {
    unsigned used = slotsInUse.load();
    while (used < limit())
        if (slotsInUse.compare_exchange_weak(used, used + 1)) {
            taken_ = true;
            return;
        }
}

HashPipelineSlot::~HashPipelineSlot() {
    if (taken_) slotsInUse.fetch_sub(1);
}

HashPipeline::HashPipeline(Sha256Hasher& hasher, Sha256Hasher::HashHandle hash)
    : hasher_(hasher),
      hash_(hash),
      thread_([this] { work(); }) {}

HashPipeline::~HashPipeline() {
    try {
        finish();
    } catch (const std::exception&) {
        // The owner did not ask for the digest: the error does not matter.
    }
}

void HashPipeline::feed(const char* data, std::size_t size) {
    std::vector<char> piece;
    {
        std::unique_lock<std::mutex> guard(lock_);
        changed_.wait(guard, [&] { return !spare_.empty() || pieces_ < kPieces || error_; });
        if (error_) return;  // nothing more is hashed; finish() reports it
        if (!spare_.empty()) {
            piece = std::move(spare_.back());
            spare_.pop_back();
        } else {
            ++pieces_;
        }
    }
    piece.assign(data, data + size);
    {
        std::lock_guard<std::mutex> guard(lock_);
        ready_.push_back(std::move(piece));
    }
    changed_.notify_all();
}

void HashPipeline::finish() {
    if (thread_.joinable()) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            fed_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
}

void HashPipeline::work() {
    for (;;) {
        std::vector<char> piece;
        {
            std::unique_lock<std::mutex> guard(lock_);
            changed_.wait(guard, [&] { return !ready_.empty() || fed_; });
            if (ready_.empty()) return;
            piece = std::move(ready_.front());
            ready_.pop_front();
        }
        try {
            hasher_.hashData(hash_, piece.data(), piece.size());
        } catch (...) {
            std::lock_guard<std::mutex> guard(lock_);
            error_ = std::current_exception();
            ready_.clear();
            changed_.notify_all();
            return;
        }
        {
            std::lock_guard<std::mutex> guard(lock_);
            spare_.push_back(std::move(piece));
        }
        changed_.notify_all();
    }
}
