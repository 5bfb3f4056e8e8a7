#pragma once
// patcher-cli update: one update run for people. Status lines are printed as
// they come; progress is one live line on a terminal, or a plain line whenever
// the whole percent changes when the output is a file or a pipe.

#include <cstddef>
#include <functional>
#include <iosfwd>

#include "core/ui_channel.h"

struct UpdateCommandOutput {
    std::ostream& out;
    bool terminal = false;
    std::size_t width = 0;   // terminal columns, 0 when unknown
};

// Runs `updateRun` on its own thread (it clears the busy flag when it ends, as
// runUpdate does) and prints what it posts. Returns 0 when the last ready
// message allowed playing, 1 otherwise (also when none came).
int runUpdateCommand(const UpdateCommandOutput& output,
                     const std::function<void(UiChannel& events)>& updateRun);
