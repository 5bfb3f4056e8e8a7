#pragma once
// The one road from worker threads to the user. Workers hold a UiChannel (the
// "window" they post to) and call the Post* operations; each posts one event
// with its own copy of the payload. Only the UI thread turns events into page
// messages and touches the web view (see ui/page_messages.h). A platform host
// implements UiChannel with its own queue (a window message on Windows, the
// main loop on the desktop, a plain queue in the headless host).

#include <cstdint>
#include <string>
#include <string_view>

#include "core/text.h"

struct ProgressRecord {
    std::int32_t percent = 0;
    std::uint64_t downloadedBytes = 0;
    std::uint64_t totalBytes = 0;
    std::uint64_t speed = 0;            // bytes per second, 0 until known
    std::string currentFile;            // UTF-8, backslashes allowed
    std::int32_t fileIndex = 0;
    std::int32_t fileCount = 0;
};

struct UiEvent {
    // Numbered as the window messages WM_APP+1 .. WM_APP+8 of the Windows host.
    enum class Kind : int {
        Status = 1,
        Progress = 2,
        Ready = 3,
        ApplySelfUpdate = 4,
        Versions = 5,
        ServerState = 6,
        PageMessage = 7,
        PageMessageWide = 8,
    };
    Kind kind = Kind::Status;
    std::string text;                  // Status, PageMessage (UTF-8)
    WideString wideText;               // PageMessageWide
    ProgressRecord progress;           // Progress
    std::intptr_t wParam = 0;          // Ready, Versions (installed), ServerState
    std::intptr_t lParam = 0;          // Versions (latest)
};

class UiChannel {
public:
    virtual ~UiChannel() = default;
    // Any thread. Never blocks for long; what becomes of the event is not reported.
    virtual void post(UiEvent event) = 0;
};

void PostStatus(UiChannel& events, std::string_view text);
void PostProgress(UiChannel& events, const ProgressRecord& record);
void PostReady(UiChannel& events, bool canPlay);
void PostApplySelfUpdate(UiChannel& events);
void PostVersions(UiChannel& events, std::int32_t installed, std::int32_t latest);
void PostServerState(UiChannel& events, bool reached);
void PostPageMessage(UiChannel& events, std::string_view json);
void PostPageMessageWide(UiChannel& events, WideString json);
