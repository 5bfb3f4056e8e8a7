#pragma once
// Host side of the event channel: each UiEvent posted by a worker that is a
// page message is handed to the page through SendToPage. Runs on the host's UI
// thread only.

#include <functional>
#include <optional>

#include "core/text.h"
#include "core/ui_channel.h"
#include "ui/page_protocol.h"

// Where page messages leave the host: the web view in the desktop launcher,
// stdout in patcher-cli, each as the text pageJson writes. A host without a
// page yet drops the message.
class PageSink {
public:
    virtual ~PageSink() = default;
    virtual void SendToPage(const PageMessage& message) = 0;
    // The page asked for a run and it has started: the end of the last run
    // that the page was told (its ready message) no longer holds.
    virtual void runStarted() {}
};

// The exact page message text for one event; nullopt for the end of a run,
// which is for the host and not a message for the page.
std::optional<WideString> pageMessageText(const UiEvent& event);

// Turns events into page messages and keeps the can-play flag that the "play"
// command reads. Both live on the UI thread, so the flag needs no lock.
class PageMessageHandler {
public:
    // Runs the self-update swap when a run ended with a newer patcher fetched;
    // the host ends the process afterwards.
    using ApplySelfUpdateHook = std::function<void()>;

    PageMessageHandler(PageSink& page, ApplySelfUpdateHook applySelfUpdate);

    void handle(const UiEvent& event);

    bool canPlay() const { return canPlay_; }

private:
    PageSink& page_;
    ApplySelfUpdateHook applySelfUpdate_;
    bool canPlay_ = false;
};
