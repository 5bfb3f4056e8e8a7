#pragma once
// The messages the host sends to the page, and the one place that writes them
// as JSON. Each kind of message is one plain type: the engine's events (status,
// progress, ready, versions, server, check, news), the settings (options,
// optionsSaved), what the host itself says (window, about). pageJson gives the
// exact text the page receives.

#include <optional>
#include <variant>

#include "core/text.h"
#include "core/ui_channel.h"
#include "settings/options_exchange.h"
#include "ui/about_message.h"

// The window was maximised or restored.
struct WindowState {
    bool maximized = false;
};

using PageMessage = std::variant<StatusText, ProgressUpdate, ReadyFlag, VersionPair, ServerReach, CheckFinished,
                                 CheckFailed, NewsArrived, WindowState, OptionsPage, OptionsSaved, LauncherAbout>;

// The message as the page receives it: one JSON object, UTF-16.
WideString pageJson(const PageMessage& message);

// The page message an event is; nullopt for an event that is an order to the
// host (such as the self-update request) and not a message for the page.
std::optional<PageMessage> pageMessageOf(const UiEvent& event);
