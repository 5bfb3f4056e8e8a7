#include "core/ui_channel.h"

#include <type_traits>
#include <utility>

// kind() counts on this order: the n-th alternative is the event numbered n+1.
static_assert(std::variant_size_v<UiEvent::Payload> == 8);
static_assert(std::is_same_v<std::variant_alternative_t<0, UiEvent::Payload>, StatusText>);
static_assert(std::is_same_v<std::variant_alternative_t<1, UiEvent::Payload>, ProgressUpdate>);
static_assert(std::is_same_v<std::variant_alternative_t<2, UiEvent::Payload>, ReadyFlag>);
static_assert(std::is_same_v<std::variant_alternative_t<3, UiEvent::Payload>, RunEnded>);
static_assert(std::is_same_v<std::variant_alternative_t<4, UiEvent::Payload>, VersionPair>);
static_assert(std::is_same_v<std::variant_alternative_t<5, UiEvent::Payload>, ServerReach>);
static_assert(std::is_same_v<std::variant_alternative_t<6, UiEvent::Payload>, PageMessageNarrow>);
static_assert(std::is_same_v<std::variant_alternative_t<7, UiEvent::Payload>, PageMessageWideText>);
static_assert(static_cast<int>(UiEvent::Kind::PageMessageWide) == 8);

void PostStatus(UiChannel& events, std::string_view text) {
    events.post({StatusText{std::string(text)}});
}

void PostProgress(UiChannel& events, const ProgressRecord& record) {
    events.post({ProgressUpdate{record}});
}

void PostReady(UiChannel& events, bool canPlay) { events.post({ReadyFlag{canPlay}}); }

void PostRunEnded(UiChannel& events, RunResult result) { events.post({RunEnded{result}}); }

void PostVersions(UiChannel& events, std::int32_t installed, std::int32_t latest) {
    events.post({VersionPair{installed, latest}});
}

void PostServerState(UiChannel& events, bool reached) { events.post({ServerReach{reached}}); }

void PostPageMessage(UiChannel& events, std::string_view json) {
    events.post({PageMessageNarrow{std::string(json)}});
}

void PostPageMessageWide(UiChannel& events, WideString json) {
    events.post({PageMessageWideText{std::move(json)}});
}
