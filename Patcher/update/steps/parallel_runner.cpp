#include "update/steps/parallel_runner.h"

#include <atomic>
#include <exception>
#include <thread>
#include <vector>

bool runParallel(std::uint32_t count, int threads, const ItemFunction& function, std::stop_token stopRequested) {
    if (count == 0) return true;
    std::uint32_t n = threads < 1 ? 1u : static_cast<std::uint32_t>(threads);
    if (n > count) n = count;

    std::atomic<std::uint32_t> next{0};
    std::atomic<bool> stop{false};
    auto workerLoop = [&](std::int32_t worker) {
        while (!stop.load()) {
            if (stopRequested.stop_requested()) {
                stop.store(true);
                return;
            }
            const std::uint32_t i = next.fetch_add(1);
            if (i >= count) return;
            bool ok = false;
            try {
                ok = function(i, worker);
            } catch (...) {
                ok = false;
            }
            if (!ok) {
                stop.store(true);
                return;
            }
        }
    };

    std::vector<std::thread> workers;
    workers.reserve(n);
    for (std::uint32_t w = 0; w < n; ++w) {
        try {
            workers.emplace_back(workerLoop, static_cast<std::int32_t>(w));
        } catch (const std::exception&) {
            stop.store(true);
            break;
        }
    }
    for (std::thread& t : workers) t.join();
    return !stop.load();
}
