#pragma once
// The desktop's UI event channel: a post from any thread becomes one call of
// the handler on the GTK main loop, in the order each thread posted.

#include <functional>

#include "core/ui_channel.h"

class MainLoopChannel final : public UiChannel {
public:
    using Handler = std::function<void(const UiEvent&)>;
    // `handler` runs on the UI thread; it is fixed here so workers never race with a change.
    explicit MainLoopChannel(Handler handler);
    void post(UiEvent event) override;

private:
    const Handler handler_;
};
