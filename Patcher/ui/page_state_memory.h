#pragma once
// What the page shows of the launcher's state, as the host last told it: the
// latest page message of each kind that the page keeps on screen (window
// state, server state, versions, status line, progress, play button). A page
// that has been loaded again starts from its initial texts; these messages
// give it its state back.

#include <optional>
#include <tuple>
#include <vector>

#include "ui/page_protocol.h"

class PageStateMemory {
public:
    // Keeps `message` when it is of a kept kind, in place of the last one of
    // that kind; ignores every other message.
    void remember(const PageMessage& message);

    // The kept messages, in an order the page can take them in: window,
    // server, versions, status, progress, ready.
    std::vector<PageMessage> messages() const;

    // A new run is under way: the last ready message is no longer kept, so a
    // reload shows the run going on until it sends its own.
    void forgetReady() { std::get<std::optional<ReadyFlag>>(latest_).reset(); }

private:
    // In replay order.
    std::tuple<std::optional<WindowState>, std::optional<ServerReach>, std::optional<VersionPair>,
               std::optional<StatusText>, std::optional<ProgressUpdate>, std::optional<ReadyFlag>>
        latest_;
};
