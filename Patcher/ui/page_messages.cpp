#include "ui/page_messages.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

namespace {

WideString ascii(std::string_view text) { return WideString(text.begin(), text.end()); }

template <typename Number>
WideString decimal(Number value) {
    return ascii(std::to_string(value));
}

WideString boolean(bool flag) { return flag ? u"true" : u"false"; }

// The message numbers carry 32-bit values; only their low 32 bits count.
std::int32_t asInt32(std::intptr_t value) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uintptr_t>(value)));
}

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
           u",\"fileCount\":" + decimal(record.fileCount) + u"}";
}

}  // namespace

std::optional<WideString> pageMessageText(const UiEvent& event) {
    switch (event.kind) {
    case UiEvent::Kind::Status:
        return statusMessage(event.text);
    case UiEvent::Kind::Progress:
        return progressMessage(event.progress);
    case UiEvent::Kind::Ready:
        return u"{\"type\":\"ready\",\"canPlay\":" + boolean(event.wParam == 1) + u"}";
    case UiEvent::Kind::ApplySelfUpdate:
        return std::nullopt;
    case UiEvent::Kind::Versions:
        return u"{\"type\":\"versions\",\"current\":" + decimal(asInt32(event.wParam)) +
               u",\"latest\":" + decimal(asInt32(event.lParam)) + u"}";
    case UiEvent::Kind::ServerState:
        return u"{\"type\":\"server\",\"online\":" + boolean(event.wParam != 0) + u"}";
    case UiEvent::Kind::PageMessage:
        return utf8ToWide(event.text);
    case UiEvent::Kind::PageMessageWide:
        return event.wideText;
    }
    return std::nullopt;
}

PageMessageHandler::PageMessageHandler(PageSink& page, ApplySelfUpdateHook applySelfUpdate)
    : page_(page), applySelfUpdate_(std::move(applySelfUpdate)) {}

void PageMessageHandler::handle(const UiEvent& event) {
    if (event.kind == UiEvent::Kind::Ready) canPlay_ = event.wParam == 1;
    if (event.kind == UiEvent::Kind::ApplySelfUpdate) {
        if (applySelfUpdate_) applySelfUpdate_();
        return;
    }
    if (auto text = pageMessageText(event)) page_.SendToPage(*text);
}
