/*
 * set() overwrites the flag whatever it holds, while claim() takes it atomically: of two racing
 * claims, one gets true.
 */
#include "update/busy_flag.h"

#include <atomic>

namespace {
std::atomic<bool> busy{false};
}  // namespace

namespace BusyFlag {

void set() { busy.store(true); }

bool claim() {
    bool expected = false;
    return busy.compare_exchange_strong(expected, true);
}

void clear() { busy.exchange(false); }

bool isSet() { return busy.load(); }

}  // namespace BusyFlag
