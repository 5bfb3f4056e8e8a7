#pragma once
// What the launcher shows in place of its page when there is no web view: the
// page's main state as lines of text and button states, built from the same
// page messages the page gets. Plain data, no platform: the Windows view
// (ui/fallback_view_win32.h) draws it.

#include <cstdint>
#include <optional>
#include <string>

#include "core/ui_channel.h"
#include "ui/page_protocol.h"

// Why the web view is not there: the step where making it stopped (or the
// view's process ending later) and the platform's code (an HRESULT's bits).
struct WebViewLoss {
    enum class Step { Loader, Environment, Controller, Process };
    Step step = Step::Environment;
    std::uint32_t code = 0;
};

// The one quiet line about the missing web view, naming the cause: a folder
// that cannot be written is not a missing runtime.
std::string webViewLossLine(const WebViewLoss& loss);

// The debug log's line for the loss: its step and code.
std::string webViewLossLogLine(const WebViewLoss& loss);

class FallbackViewModel {
public:
    // The first update run is under way when the view appears.
    FallbackViewModel() = default;

    // A page message, as the page would take it; kinds the view has no place
    // for are ignored.
    void show(const PageMessage& message);

    // A run the player asked for has started: the buttons wait for its end.
    void runStarted() { busy_ = true; }

    const std::string& status() const { return status_; }
    std::int32_t percent() const { return percent_; }
    // Bytes, speed, time left, files and the current file; empty before any progress.
    const std::string& progress() const { return progress_; }
    // "Version installee : 12   Derniere version : 13", "-" for an unknown one.
    std::string versions() const;
    // "Serveur : En ligne" / "Hors ligne", "Serveur : -" before the first word.
    std::string server() const;
    // The last check run: its counts, then the first problem files one a line.
    const std::string& check() const { return check_; }

    bool playEnabled() const { return canPlay_ && !busy_; }
    // As on the page: trying again is offered once a run ended without play.
    bool retryEnabled() const { return !busy_ && !canPlay_; }
    bool checkEnabled() const { return !busy_; }

private:
    void showCheck(const CheckFinished& check);

    std::string status_;
    std::int32_t percent_ = 0;
    std::string progress_;
    std::optional<VersionPair> versions_;
    std::optional<bool> online_;
    std::string check_;
    bool canPlay_ = false;
    bool busy_ = true;
};
