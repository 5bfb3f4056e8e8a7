#pragma once
// Runs an item function over the indexes 0 .. count-1 on a few threads, and
// stops handing out items as soon as one of them fails.

#include <atomic>
#include <cstdint>
#include <functional>
#include <stop_token>

// (item index, worker number 0 .. threads-1) -> true when the item succeeded.
using ItemFunction = std::function<bool(std::uint32_t index, std::int32_t worker)>;

// True when no item failed or threw. Starts min(max(threads, 1), count) threads
// and joins them all before it returns; items go out in increasing order, each
// exactly once. A thread that cannot be started counts as a failed run. Once
// `stop` is requested, no further item goes out and the run fails.
bool runParallel(std::uint32_t count, int threads, const ItemFunction& function, std::stop_token stop = {});
