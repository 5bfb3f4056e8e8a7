#pragma once
// Page commands: JSON objects posted by the page, whose member "action" names
// what the host does. Dispatch runs on the UI thread.

#include <string_view>

#include "core/mini_json.h"
#include "core/text.h"
#include "ui/page_messages.h"
#include "ui/launcher_actions.h"
#include "ui/window_controls.h"

class PageCommandDispatcher {
public:
    // `actions` does what the page asks of the launcher, `window` what it asks
    // of the window; `page` receives the answers given at once (options) and
    // hears of the runs it started; `messages` holds the can-play flag set by
    // the ready messages.
    PageCommandDispatcher(LauncherActions& actions, WindowControls& window, PageSink& page,
                          const PageMessageHandler& messages);

    // Parses one command and runs its action. Malformed text, a command that
    // is not an object and unknown actions are ignored; nothing is reported.
    void Dispatch(const WideString& command);

private:
    using Handler = void (PageCommandDispatcher::*)(const MiniJson::Value& command);
    struct Action {
        std::string_view name;
        Handler run;
    };
    static const Action kActions[];

    void play(const MiniJson::Value& command);
    void cancel(const MiniJson::Value& command);
    void verify(const MiniJson::Value& command);
    void repair(const MiniJson::Value& command);
    void retry(const MiniJson::Value& command);
    void pageRun(RunKind kind);
    void getNews(const MiniJson::Value& command);
    void openUrl(const MiniJson::Value& command);
    void openInstallFolder(const MiniJson::Value& command);
    void windowDrag(const MiniJson::Value& command);
    void windowMinimize(const MiniJson::Value& command);
    void windowMaximize(const MiniJson::Value& command);
    void windowClose(const MiniJson::Value& command);
    void getOptions(const MiniJson::Value& command);
    void saveOptions(const MiniJson::Value& command);

    LauncherActions& actions_;
    WindowControls& window_;
    PageSink& page_;
    const PageMessageHandler& messages_;
};
