#pragma once
// What the settings page needs to know about the screen (a platform backend).

#include <vector>

#include "settings/game_options.h"

class DisplayInfo {
public:
    virtual ~DisplayInfo() = default;
    // Every mode of the primary display; empty when none can be read.
    virtual std::vector<Resolution> displayModes() const = 0;
    // The primary screen's size in pixels; 0x0 when unknown.
    virtual Resolution primaryScreenSize() const = 0;
};

// The machine's display, asked afresh at each call.
const DisplayInfo& systemDisplayInfo();
