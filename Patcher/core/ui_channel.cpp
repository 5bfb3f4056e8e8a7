/*
 * Builds a UiEvent from plain arguments and hands it to the channel's post() on the calling
 * thread. Text given as a view is copied into a std::string first, so the caller's buffer need not
 * outlive the call.
 */
#include "core/ui_channel.h"

#include <utility>

void PostStatus(UiChannel& events, std::string_view text) { events.post({StatusText{std::string(text)}}); }

void PostProgress(UiChannel& events, const ProgressRecord& record) { events.post({ProgressUpdate{record}}); }

void PostReady(UiChannel& events, bool canPlay) { events.post({ReadyFlag{canPlay}}); }

void PostRunEnded(UiChannel& events, RunResult result) { events.post({RunEnded{result}}); }

void PostVersions(UiChannel& events, std::int32_t installed, std::int32_t latest) {
    events.post({VersionPair{installed, latest}});
}

void PostServerState(UiChannel& events, bool reached) { events.post({ServerReach{reached}}); }

// Taken by value and moved on, so a caller that moves its result in avoids copying the samples.
void PostCheckFinished(UiChannel& events, CheckFinished check) { events.post({std::move(check)}); }

void PostCheckFailed(UiChannel& events, CheckMode mode, std::string_view reason) {
    events.post({CheckFailed{mode, std::string(reason)}});
}

void PostNews(UiChannel& events, std::optional<std::string> document) {
    events.post({NewsArrived{std::move(document)}});
}
