// Display modes and screen size from the X server through XRandR. Without an X
// display (headless, Wayland without Xwayland) there are no modes and the size
// is unknown.

#include "settings/display_info.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <memory>

namespace {

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
struct ResourcesFree {
    void operator()(XRRScreenResources* resources) const { XRRFreeScreenResources(resources); }
};
struct OutputFree {
    void operator()(XRROutputInfo* info) const { XRRFreeOutputInfo(info); }
};
struct CrtcFree {
    void operator()(XRRCrtcInfo* info) const { XRRFreeCrtcInfo(info); }
};

using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;
using ResourcesPtr = std::unique_ptr<XRRScreenResources, ResourcesFree>;
using OutputPtr = std::unique_ptr<XRROutputInfo, OutputFree>;
using CrtcPtr = std::unique_ptr<XRRCrtcInfo, CrtcFree>;

// Members are destroyed in reverse order, so the connection closes only after the records fetched
// over it are freed. A set `primary` implies that `display` and `resources` are set too.
struct PrimaryOutput {
    DisplayPtr display;
    ResourcesPtr resources;
    OutputPtr primary;  // the primary output, else the first connected one
};

// Opens a new connection and fills the members in order, returning at the first step that fails.
// Callers therefore test the deepest member they need; a server without RandR still yields an open
// `display`. The connection closes when the caller's result goes out of scope.
PrimaryOutput openScreen() {
    PrimaryOutput screen;
    screen.display.reset(XOpenDisplay(nullptr));
    if (!screen.display) return screen;
    Display* display = screen.display.get();
    int eventBase = 0;
    int errorBase = 0;
    if (!XRRQueryExtension(display, &eventBase, &errorBase)) return screen;
    // The calls below need RandR 1.3; an older server would answer with an X
    // error, which ends the process.
    int major = 0;
    int minor = 0;
    if (!XRRQueryVersion(display, &major, &minor) || major < 1 || (major == 1 && minor < 3)) return screen;
    const Window root = DefaultRootWindow(display);
    // The Current variant returns what the server already knows, without the slow probe of the
    // outputs that XRRGetScreenResources makes.
    screen.resources.reset(XRRGetScreenResourcesCurrent(display, root));
    if (!screen.resources) return screen;

    const RROutput primary = XRRGetOutputPrimary(display, root);
    if (primary != 0) {
        OutputPtr info(XRRGetOutputInfo(display, screen.resources.get(), primary));
        if (info && info->connection == RR_Connected) screen.primary = std::move(info);
    }
    // Entered with `primary` still empty when no primary is set or the one set is disconnected;
    // the loop stops at the first connected output.
    for (int i = 0; !screen.primary && i < screen.resources->noutput; ++i) {
        OutputPtr info(XRRGetOutputInfo(display, screen.resources.get(), screen.resources->outputs[i]));
        if (info && info->connection == RR_Connected) screen.primary = std::move(info);
    }
    return screen;
}

int toInt(unsigned int value) { return static_cast<int>(value); }

class XrandrDisplayInfo final : public DisplayInfo {
public:
    std::vector<Resolution> displayModes() const override {
        std::vector<Resolution> modes;
        PrimaryOutput screen = openScreen();
        if (!screen.primary) return modes;
        const XRRScreenResources& resources = *screen.resources;
        for (int i = 0; i < screen.primary->nmode; ++i) {
            // An output lists only mode ids; the sizes stand in the screen resources, so each id
            // is looked up there.
            for (int m = 0; m < resources.nmode; ++m) {
                if (resources.modes[m].id == screen.primary->modes[i]) {
                    modes.push_back({toInt(resources.modes[m].width), toInt(resources.modes[m].height)});
                }
            }
        }
        return modes;
    }

    Resolution primaryScreenSize() const override {
        PrimaryOutput screen = openScreen();
        if (!screen.display) return {};
        // A connected output may have no CRTC (0) when it is switched off. The CRTC gives the size
        // of that monitor alone, whereas the fallback below covers the whole X screen: two
        // 1920x1080 monitors side by side make 3840x1080 there.
        if (screen.primary && screen.primary->crtc != 0) {
            CrtcPtr crtc(XRRGetCrtcInfo(screen.display.get(), screen.resources.get(), screen.primary->crtc));
            if (crtc && crtc->width > 0 && crtc->height > 0) return {toInt(crtc->width), toInt(crtc->height)};
        }
        Display* display = screen.display.get();
        const int number = DefaultScreen(display);
        return {DisplayWidth(display, number), DisplayHeight(display, number)};
    }
};

}  // namespace

const DisplayInfo& systemDisplayInfo() {
    static const XrandrDisplayInfo info;
    return info;
}
