/*
 * Sorts page messages by their type and keeps the latest of each kept kind. A type's position in
 * kKeptTypes is also its slot in latest_, so walking the slots gives the replay order whatever
 * order the messages came in.
 */
#include "ui/page_state_memory.h"

#include <iterator>
#include <string_view>

namespace {

// In replay order.
constexpr std::u16string_view kKeptTypes[] = {u"window", u"server", u"versions", u"status", u"progress", u"ready"};

// The "type" of a page message: every message the host writes starts with it.
std::u16string_view typeOf(const WideString& message) {
    // The match is exact, without spaces. In {"type":"ready","canPlay":true} the name starts at 9
    // and its closing quote is at 14, giving 5 units, "ready".
    constexpr std::u16string_view kStart = u"{\"type\":\"";
    const std::u16string_view text = message;
    if (!text.starts_with(kStart)) return {};
    const std::size_t end = text.find(u'"', kStart.size());
    if (end == std::u16string_view::npos) return {};
    return text.substr(kStart.size(), end - kStart.size());
}

}  // namespace

void PageStateMemory::remember(const WideString& message) {
    const std::u16string_view type = typeOf(message);
    // An empty or unlisted type matches no entry, so the message is dropped.
    for (std::size_t i = 0; i < kKinds; ++i) {
        if (type == kKeptTypes[i]) {
            latest_[i] = message;
            return;
        }
    }
}

void PageStateMemory::forgetReady() {
    // The reset below goes by position, so the build stops if "ready" is moved from the last
    // place.
    static_assert(std::size(kKeptTypes) == kKinds && kKeptTypes[kKinds - 1] == u"ready");
    latest_[kKinds - 1].reset();
}

std::vector<WideString> PageStateMemory::messages() const {
    std::vector<WideString> kept;
    for (const auto& message : latest_)
        if (message) kept.push_back(*message);
    return kept;
}
