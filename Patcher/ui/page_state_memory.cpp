/*
 * Finds a message's slot by comparing types at compile time, then reads the filled slots back in
 * the order of the tuple, skipping the empty ones.
 */
#include "ui/page_state_memory.h"

#include <type_traits>

void PageStateMemory::remember(const PageMessage& message) {
    std::visit(
        [this](const auto& kind) {
            using Kind = std::decay_t<decltype(kind)>;
            std::apply(
                [&kind](auto&... kept) {
                    auto keep = [&kind](auto& slot) {
                        // A kind without a slot matches nothing here, which is how other messages
                        // are ignored. Two slots of one type would both be written.
                        if constexpr (std::is_same_v<std::decay_t<decltype(slot)>, std::optional<Kind>>) slot = kind;
                    };
                    (keep(kept), ...);
                },
                latest_);
        },
        message);
}

std::vector<PageMessage> PageStateMemory::messages() const {
    std::vector<PageMessage> kept;
    std::apply(
        [&kept](const auto&... latest) {
            auto add = [&kept](const auto& slot) {
                if (slot) kept.emplace_back(*slot);
            };
            (add(latest), ...);
        },
        latest_);
    return kept;
}
