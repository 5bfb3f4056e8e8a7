#pragma once
// The process-wide busy flag: true while an update run or a check run is in
// progress, so that at most one of them runs at a time.

namespace BusyFlag {

// Marks a run as started (the page host, just before it starts the update run).
void set();
// Compare-and-set from false to true; false when a run is already in progress.
bool claim();
// Marks the run as ended (the run's own thread, on every way out).
void clear();
bool isSet();

}  // namespace BusyFlag
