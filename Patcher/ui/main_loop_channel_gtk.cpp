#include "ui/main_loop_channel_gtk.h"

#include <glib.h>

#include <utility>

namespace {

struct Posted {
    const MainLoopChannel::Handler* handler;
    UiEvent event;
};

gboolean deliver(gpointer data) {
    const auto* posted = static_cast<const Posted*>(data);
    (*posted->handler)(posted->event);
    return G_SOURCE_REMOVE;
}

void release(gpointer data) { delete static_cast<Posted*>(data); }

}  // namespace

MainLoopChannel::MainLoopChannel(Handler handler) : handler_(std::move(handler)) {}

void MainLoopChannel::post(UiEvent event) {
    // Idle sources of one priority run first in, first out. The payload is
    // freed once handled, or with the source if the loop never runs it.
    g_idle_add_full(G_PRIORITY_DEFAULT, deliver, new Posted{&handler_, std::move(event)}, release);
}
