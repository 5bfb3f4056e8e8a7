#include "ui/check_command.h"

#include <exception>

#include "core/mini_json.h"
#include "ui/launcher_actions.h"

namespace {

constexpr std::string_view kCompleted = "Pret a jouer.";
constexpr std::string_view kNothingToFetch = "A jour.";

}  // namespace

void RunWatch::note(const UiEvent& event) {
    std::lock_guard<std::mutex> guard(lock_);
    switch (event.kind) {
    case UiEvent::Kind::ApplySelfUpdate:
        selfUpdate_ = true;
        break;
    case UiEvent::Kind::Status:
        lastStatus_ = event.text;
        break;
    case UiEvent::Kind::Ready:
        complete_ = event.wParam == 1 && (lastStatus_ == kCompleted || lastStatus_ == kNothingToFetch);
        break;
    case UiEvent::Kind::PageMessage:
        try {
            std::size_t position = 0;
            const MiniJson::Value message = MiniJson::parseValue(event.text, position);
            const MiniJson::Value* type = message.find("type");
            if (!type || type->stringOr("") != "check" || message.find("error")) break;
            const MiniJson::Value* missing = message.find("missing");
            const MiniJson::Value* corrupt = message.find("corrupt");
            checked_ = true;
            checkClean_ = missing && corrupt && missing->number() == 0 && corrupt->number() == 0;
        } catch (const std::exception&) {
            // Not a message this watch reads.
        }
        break;
    default:
        break;
    }
}

bool RunWatch::selfUpdatePosted() const {
    std::lock_guard<std::mutex> guard(lock_);
    return selfUpdate_;
}

bool RunWatch::checkFoundNothing() const {
    std::lock_guard<std::mutex> guard(lock_);
    return checked_ && checkClean_;
}

bool RunWatch::checkTookPlace() const {
    std::lock_guard<std::mutex> guard(lock_);
    return checked_;
}

bool RunWatch::endedComplete() const {
    std::lock_guard<std::mutex> guard(lock_);
    return complete_;
}

int runCheckCommand(const UpdateCommandOutput& output, bool repair,
                    const std::function<void(UiChannel& events, bool repair)>& checkRun,
                    const std::shared_ptr<RunWatch>& watch) {
    runUpdateCommand(output, [watch, checkRun, repair](UiChannel& events) {
        WatchedChannel watched(events, *watch);
        checkRun(watched, repair);
    });
    if (watch->checkFoundNothing()) return 0;
    return repair && watch->checkTookPlace() && watch->endedComplete() ? 0 : 1;
}

int exitAfterRun(int code, const RunWatch& watch, int selfUpdateCode, const std::filesystem::path& installDir,
                 ErrorMessageBox& messageBox) {
    if (!watch.selfUpdatePosted()) return code;
    try {
        swapPatcherShowingFailure(installDir / patcherExecutableName(), installDir, false, messageBox);
    } catch (const std::exception&) {
        // The next run tries again.
    }
    return selfUpdateCode;
}
