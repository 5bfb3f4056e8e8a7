/*
 * Answers from the Windows API on each call and keeps no state, so one shared instance is enough.
 */
#include "settings/display_info.h"

#include <windows.h>

namespace {

class Win32DisplayInfo final : public DisplayInfo {
public:
    // Modes 0, 1, 2... of the primary display device until the first that fails.
    std::vector<Resolution> displayModes() const override {
        std::vector<Resolution> modes;
        DEVMODEW mode{};
        // EnumDisplaySettingsW expects the structure's size to be set before the call.
        mode.dmSize = sizeof mode;
        for (DWORD number = 0; EnumDisplaySettingsW(nullptr, number, &mode); ++number) {
            // Modes differing only in refresh rate or colour depth repeat the same pair.
            modes.push_back({static_cast<int>(mode.dmPelsWidth), static_cast<int>(mode.dmPelsHeight)});
        }
        return modes;
    }

    Resolution primaryScreenSize() const override {
        return {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    }
};

}  // namespace

const DisplayInfo& systemDisplayInfo() {
    static const Win32DisplayInfo info;
    return info;
}
