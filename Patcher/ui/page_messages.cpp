#include "ui/page_messages.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace {

WideString ascii(std::string_view text) { return WideString(text.begin(), text.end()); }

template <typename Number>
WideString decimal(Number value) {
    return ascii(std::to_string(value));
}

WideString boolean(bool flag) { return flag ? u"true" : u"false"; }

WideString statusMessage(const std::string& text) {
    return u"{\"type\":\"status\",\"text\":\"" + jsonEscapeMinimal(text) + u"\"}";
}

WideString progressMessage(const ProgressRecord& record) {
    std::string file = record.currentFile;
    std::replace(file.begin(), file.end(), '\\', '/');
    return u"{\"type\":\"progress\",\"percent\":" + decimal(record.percent) +
           u",\"downloadedBytes\":" + decimal(record.downloadedBytes) +
           u",\"totalBytes\":" + decimal(record.totalBytes) +
           u",\"speedBps\":" + decimal(record.speed) +
           u",\"currentFile\":\"" + jsonEscapeMinimal(file) + u"\"" +
           u",\"fileIndex\":" + decimal(record.fileIndex) +
           u",\"fileCount\":" + decimal(record.fileCount) +
           (record.secondsLeft >= 0 ? u",\"secondsLeft\":" + decimal(record.secondsLeft) : WideString()) + u"}";
}

// One page message per payload; none for the end of a run, which the host
// acts on itself.
struct PageMessageOf {
    std::optional<WideString> operator()(const StatusText& status) const { return statusMessage(status.text); }
    std::optional<WideString> operator()(const ProgressUpdate& update) const {
        return progressMessage(update.record);
    }
    std::optional<WideString> operator()(const ReadyFlag& ready) const {
        return u"{\"type\":\"ready\",\"canPlay\":" + boolean(ready.canPlay) + u"}";
    }
    std::optional<WideString> operator()(const RunEnded&) const { return std::nullopt; }
    std::optional<WideString> operator()(const VersionPair& versions) const {
        return u"{\"type\":\"versions\",\"current\":" + decimal(versions.installed) +
               u",\"latest\":" + decimal(versions.latest) + u"}";
    }
    std::optional<WideString> operator()(const ServerReach& server) const {
        return u"{\"type\":\"server\",\"online\":" + boolean(server.reached) + u"}";
    }
    std::optional<WideString> operator()(const PageMessageNarrow& message) const { return utf8ToWide(message.json); }
    std::optional<WideString> operator()(const PageMessageWideText& message) const { return message.json; }
};

}  // namespace

std::optional<WideString> pageMessageText(const UiEvent& event) { return std::visit(PageMessageOf{}, event.payload); }

PageMessageHandler::PageMessageHandler(PageSink& page, ApplySelfUpdateHook applySelfUpdate)
    : page_(page), applySelfUpdate_(std::move(applySelfUpdate)) {}

void PageMessageHandler::handle(const UiEvent& event) {
    if (const auto* ready = event.get<ReadyFlag>()) canPlay_ = ready->canPlay;
    if (const auto* ended = event.get<RunEnded>()) {
        if (fetchedNewPatcher(ended->result) && applySelfUpdate_) applySelfUpdate_();
        return;
    }
    if (auto text = pageMessageText(event)) page_.SendToPage(*text);
}
