#pragma once
// The one road from worker threads to the user. Workers hold a UiChannel (the
// "window" they post to) and call the Post* operations; each posts one event
// with its own copy of the payload. Only the UI thread turns events into page
// messages and touches the web view (see ui/page_messages.h). A platform host
// implements UiChannel with its own queue (a window message on Windows, the
// main loop on the desktop, a plain queue in the headless host).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/run_result.h"

struct ProgressRecord {
    std::int32_t percent = 0;
    std::uint64_t downloadedBytes = 0;
    std::uint64_t totalBytes = 0;
    std::uint64_t speed = 0;  // bytes per second, 0 until known
    std::string currentFile;  // UTF-8, backslashes allowed
    std::int32_t fileIndex = 0;
    std::int32_t fileCount = 0;
    std::int64_t secondsLeft = -1;  // estimated time left of the step, -1 while unknown
};

// The payload of each kind of event, one small type per kind.
struct StatusText {
    std::string text;  // UTF-8
};
struct ProgressUpdate {
    ProgressRecord record;
};
struct ReadyFlag {
    bool canPlay = false;
};
// The last event of every run: how it ended. A host swaps in a newer patcher
// the run fetched (fetchedNewPatcher) when it handles this event.
struct RunEnded {
    RunResult result;
};
struct VersionPair {
    std::int32_t installed = 0;
    std::int32_t latest = 0;
};
struct ServerReach {
    bool reached = false;
};
enum class CheckMode { Verify, Repair };
// One problem file of a check: its manifest path (UTF-8, backslashes allowed)
// and whether it is missing (else damaged).
struct CheckSample {
    std::string path;
    bool missing = false;
    friend bool operator==(const CheckSample&, const CheckSample&) = default;
};
// A check run has examined the installation.
struct CheckFinished {
    CheckMode mode = CheckMode::Verify;
    std::uint32_t total = 0;
    std::uint32_t ok = 0;
    std::uint32_t missing = 0;
    std::uint32_t corrupt = 0;
    std::uint64_t bytes = 0;           // what a repair downloads
    std::vector<CheckSample> samples;  // the first problem files, in sorted order
    friend bool operator==(const CheckFinished&, const CheckFinished&) = default;
};
// A check run could not read the server's manifest; `reason` is the page's short text.
struct CheckFailed {
    CheckMode mode = CheckMode::Verify;
    std::string reason;  // UTF-8
};
// The news fetch has ended: the document as the server sent it, or none.
struct NewsArrived {
    std::optional<std::string> document;
};

// Plain data only: the page's JSON is written on the UI thread (ui/page_protocol.h).
struct UiEvent {
    using Payload = std::variant<StatusText, ProgressUpdate, ReadyFlag, RunEnded, VersionPair, ServerReach,
                                 CheckFinished, CheckFailed, NewsArrived>;

    Payload payload;

    // The payload if it is of type T, else null.
    template <typename T>
    const T* get() const {
        return std::get_if<T>(&payload);
    }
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
void PostRunEnded(UiChannel& events, RunResult result);
void PostVersions(UiChannel& events, std::int32_t installed, std::int32_t latest);
void PostServerState(UiChannel& events, bool reached);
void PostCheckFinished(UiChannel& events, CheckFinished check);
void PostCheckFailed(UiChannel& events, CheckMode mode, std::string_view reason);
void PostNews(UiChannel& events, std::optional<std::string> document);
