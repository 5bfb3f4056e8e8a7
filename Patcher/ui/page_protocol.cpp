/*
 * Builds the JSON text of a page message by appending to one string. pageMessageOf first picks out
 * the events that are page messages, by payload type; pageJson then visits the message with
 * JsonOf, whose overload opens the object through begin or checkHead, adds the fields and closes
 * it. Free text goes through appendString, which does the escaping. The other helpers write their
 * input as it is, so they may be given only numbers and fixed words.
 */
#include "ui/page_protocol.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <type_traits>

#include "_Common/DX11TuneKeys.h"
#include "settings/game_options.h"

namespace {

// How a text goes between the quotes of a JSON string. Every rule escapes the
// quotation mark and writes each control unit so that the page's parser
// takes the message; they differ in the short forms they use.
enum class Escaping {
    Line,      // status lines and paths: \" \\ \n, the other controls as \u00xx
    Document,  // a JSON document passed on: every short escape JSON has
    Sample,    // check samples: a backslash goes out as \/, which the page reads as "/"
};

const char16_t* shortEscape(char16_t unit, Escaping how) {
    if (how == Escaping::Sample) return nullptr;
    if (unit == u'\n') return u"\\n";
    if (how == Escaping::Line) return nullptr;
    switch (unit) {
    case u'\b': return u"\\b";
    case u'\t': return u"\\t";
    case u'\f': return u"\\f";
    case u'\r': return u"\\r";
    default: return nullptr;
    }
}

// The one escaper of page messages: `text` is UTF-8 (invalid sequences become
// U+FFFD), written quoted.
void appendString(WideString& out, std::string_view text, Escaping how = Escaping::Line) {
    static constexpr char16_t kHex[] = u"0123456789abcdef";
    out += u'"';
    // Walks UTF-16 units, not characters: both halves of a surrogate pair are above 0x20 and pass
    // through unchanged, so text outside ASCII is never escaped.
    for (const char16_t unit : utf8ToWide(text)) {
        if (unit == u'"') {
            out += u"\\\"";
        } else if (unit == u'\\') {
            // With Sample, the path a\b is written a\/b, and since JSON reads \/ as a plain slash
            // the page gets a/b. The other rules double the backslash, so the page gets it back as
            // it was.
            out += how == Escaping::Sample ? u"\\/" : u"\\\\";
        } else if (unit >= 0x20) {
            out += unit;
        } else if (const char16_t* escape = shortEscape(unit, how)) {
            out += escape;
        } else {
            out += u"\\u00";
            out += kHex[(unit >> 4) & 0xF];
            out += kHex[unit & 0xF];
        }
    }
    out += u'"';
}

// Goes through UTF-8 because appendString takes nothing else. The Line rule doubles the
// backslashes, so the page sees the path with its own separators.
void appendPath(WideString& out, const std::filesystem::path& path) { appendString(out, wideToUtf8(pathToWide(path))); }

// Widens each char to one UTF-16 unit, with no quotes and no escaping, so it is right for ASCII
// only and must not be given free text.
void appendAscii(WideString& out, std::string_view text) { out.append(text.begin(), text.end()); }

template <typename Number>
void appendNumber(WideString& out, Number value) {
    appendAscii(out, std::to_string(value));
}

void appendBool(WideString& out, bool flag) { out += flag ? u"true" : u"false"; }

// `{"type":"<type>"`: every message starts with its type.
WideString begin(std::u16string_view type) {
    // The object is left open with no trailing comma: whoever adds a field writes the comma before
    // it, and the caller writes the closing brace. The type is not escaped, so it has to be a
    // plain word.
    WideString out = u"{\"type\":\"";
    out += type;
    out += u'"';
    return out;
}

// Any mode other than Repair is reported as "verify".
std::u16string_view modeName(CheckMode mode) { return mode == CheckMode::Repair ? u"repair" : u"verify"; }

// Common start of both check messages, still open: {"type":"check","mode":"repair","done":true. A
// failed check has the same type and "done" value as a finished one, so the page can tell them
// apart only by the fields that follow, "error" or the counts.
WideString checkHead(CheckMode mode) {
    WideString out = begin(u"check");
    out += u",\"mode\":\"";
    out += modeName(mode);
    out += u"\",\"done\":true";
    return out;
}

void appendTuneRow(WideString& out, const DX11TuneKey& key) {
    out += u"{\"id\":";
    appendString(out, key.id);
    out += u",\"label\":";
    appendString(out, key.label);
    out += u",\"hint\":";
    // A row without a hint sends a bare null. The test must stay in front of appendString, because
    // a string_view cannot be built from a null pointer.
    if (key.hint) {
        appendString(out, key.hint);
    } else {
        out += u"null";
    }
    out += u",\"def\":";
    appendAscii(out, formatDecimal(key.def));
    out += u",\"min\":";
    appendAscii(out, formatDecimal(key.min));
    out += u",\"max\":";
    appendAscii(out, formatDecimal(key.max));
    out += u",\"step\":";
    appendAscii(out, formatDecimal(key.step));
    out += u",\"kind\":";
    appendNumber(out, key.kind);
    out += u",\"group\":";
    appendNumber(out, key.group);
    out += u'}';
}

// One writer per kind of message.
struct JsonOf {
    WideString operator()(const StatusText& status) const {
        WideString out = begin(u"status");
        out += u",\"text\":";
        appendString(out, status.text);
        return out + u'}';
    }

    WideString operator()(const ProgressUpdate& update) const {
        const ProgressRecord& record = update.record;
        std::string file = record.currentFile;
        // Done on a copy, since the record is const, and before escaping, so that the Line rule
        // finds no backslash left to double: data\a.bin goes out as data/a.bin.
        std::replace(file.begin(), file.end(), '\\', '/');
        WideString out = begin(u"progress");
        out += u",\"percent\":";
        appendNumber(out, record.percent);
        out += u",\"downloadedBytes\":";
        appendNumber(out, record.downloadedBytes);
        out += u",\"totalBytes\":";
        appendNumber(out, record.totalBytes);
        out += u",\"speedBps\":";
        appendNumber(out, record.speed);
        out += u",\"currentFile\":";
        appendString(out, file);
        out += u",\"fileIndex\":";
        appendNumber(out, record.fileIndex);
        out += u",\"fileCount\":";
        appendNumber(out, record.fileCount);
        // A negative value means the time is unknown; the field is then absent, so the page must
        // not count on it being there.
        if (record.secondsLeft >= 0) {
            out += u",\"secondsLeft\":";
            appendNumber(out, record.secondsLeft);
        }
        return out + u'}';
    }

    WideString operator()(const ReadyFlag& ready) const {
        WideString out = begin(u"ready");
        out += u",\"canPlay\":";
        appendBool(out, ready.canPlay);
        return out + u'}';
    }

    WideString operator()(const VersionPair& versions) const {
        WideString out = begin(u"versions");
        out += u",\"current\":";
        appendNumber(out, versions.installed);
        out += u",\"latest\":";
        appendNumber(out, versions.latest);
        return out + u'}';
    }

    WideString operator()(const ServerReach& server) const {
        WideString out = begin(u"server");
        out += u",\"online\":";
        appendBool(out, server.reached);
        return out + u'}';
    }

    WideString operator()(const CheckFinished& check) const {
        WideString out = checkHead(check.mode);
        out += u",\"total\":";
        appendNumber(out, check.total);
        out += u",\"ok\":";
        appendNumber(out, check.ok);
        out += u",\"missing\":";
        appendNumber(out, check.missing);
        out += u",\"corrupt\":";
        appendNumber(out, check.corrupt);
        out += u",\"bytes\":";
        appendNumber(out, check.bytes);
        out += u",\"samples\":[";
        for (std::size_t i = 0; i < check.samples.size(); ++i) {
            // The comma goes before every element but the first, so an empty list gives [] and no
            // comma trails. The other lists here work the same way.
            if (i > 0) out += u',';
            appendString(out, check.samples[i].path, Escaping::Sample);
        }
        // Beside each sample, whether that file is missing or damaged.
        out += u"],\"sampleStates\":[";
        // Must run over the same samples in the same order as the loop above, because the page can
        // match a state to its path only by position.
        for (std::size_t i = 0; i < check.samples.size(); ++i) {
            if (i > 0) out += u',';
            out += check.samples[i].missing ? u"\"missing\"" : u"\"corrupt\"";
        }
        return out + u"]}";
    }

    WideString operator()(const CheckFailed& failure) const {
        WideString out = checkHead(failure.mode);
        out += u",\"error\":";
        appendString(out, failure.reason);
        return out + u'}';
    }

    WideString operator()(const NewsArrived& news) const {
        WideString out = begin(u"news");
        out += u",\"ok\":";
        // "ok" tells whether there is a document, not whether it is empty: an empty one still
        // gives true and a "body" of "". Without a document the "body" field is left out.
        appendBool(out, news.document.has_value());
        if (news.document) {
            out += u",\"body\":";
            // The document is sent as a string inside the message, not as nested JSON: {"a":1}
            // becomes "{\"a\":1}". The page has to parse "body" a second time, and a malformed
            // document cannot break the message around it.
            appendString(out, *news.document, Escaping::Document);
        }
        return out + u'}';
    }

    WideString operator()(const WindowState& window) const {
        WideString out = begin(u"window");
        out += u",\"maximized\":";
        appendBool(out, window.maximized);
        return out + u'}';
    }

    WideString operator()(const OptionsPage& options) const {
        WideString out = begin(u"options");
        out += u",\"iniExists\":";
        appendBool(out, options.iniExists);
        out += u",\"resolutions\":[";
        for (std::size_t i = 0; i < options.resolutions.size(); ++i) {
            if (i > 0) out += u',';
            out += u'[';
            appendNumber(out, options.resolutions[i].width);
            out += u',';
            appendNumber(out, options.resolutions[i].height);
            out += u']';
        }
        out += u"],\"tuneGroups\":[";
        for (std::size_t i = 0; i < DX11TuneKeys::kGroupTitles.size(); ++i) {
            if (i > 0) out += u',';
            appendString(out, DX11TuneKeys::kGroupTitles[i]);
        }
        out += u"],\"tune\":[";
        for (std::size_t i = 0; i < DX11TuneKeys::kKeys.size(); ++i) {
            if (i > 0) out += u',';
            appendTuneRow(out, DX11TuneKeys::kKeys[i]);
        }
        // The two resolution fields are always written, so each entry added by the loops below can
        // start with a comma without checking whether it is the first.
        out += u"],\"values\":{\"resWidth\":";
        appendNumber(out, options.current.width);
        out += u",\"resHeight\":";
        appendNumber(out, options.current.height);
        // A row without a value (a list shorter than the table) is left out:
        // the page shows its default.
        for (std::size_t i = 0; i < GameOptions::kDefs.size() && i < options.classicValues.size(); ++i) {
            out += u',';
            appendString(out, GameOptions::kDefs[i].pageId);
            out += u':';
            appendNumber(out, options.classicValues[i]);
        }
        // These entries go into the same "values" object as the classic ones, so an id in kKeys
        // must differ from every pageId in kDefs, or the object would hold the same key twice.
        for (std::size_t i = 0; i < DX11TuneKeys::kKeys.size() && i < options.tuneValues.size(); ++i) {
            out += u',';
            appendString(out, DX11TuneKeys::kKeys[i].id);
            out += u':';
            appendAscii(out, formatDecimal(options.tuneValues[i]));
        }
        // Closes "values" first, then the message itself.
        return out + u"}}";
    }

    WideString operator()(const OptionsSaved& saved) const {
        WideString out = begin(u"optionsSaved");
        out += u",\"ok\":";
        appendBool(out, saved.ok);
        return out + u'}';
    }

    WideString operator()(const LauncherAbout& about) const {
        WideString out = begin(u"about");
        out += u",\"build\":";
        appendNumber(out, about.build);
        out += u",\"installDir\":";
        appendPath(out, about.installDir);
        out += u",\"logFile\":";
        appendPath(out, about.logFile);
        return out + u'}';
    }
};

template <typename T, typename Variant>
struct IsAlternative;
// True when T is exactly one of the variant's types. The primary template has no definition, so
// using it with something other than a std::variant fails to compile.
template <typename T, typename... Types>
struct IsAlternative<T, std::variant<Types...>> : std::disjunction<std::is_same<T, Types>...> {};

}  // namespace

// std::visit needs a visitor that accepts every alternative, so a kind added to PageMessage also
// needs an overload in JsonOf.
WideString pageJson(const PageMessage& message) { return std::visit(JsonOf{}, message); }

std::optional<PageMessage> pageMessageOf(const UiEvent& event) {
    return std::visit(
        [](const auto& payload) -> std::optional<PageMessage> {
            using Payload = std::decay_t<decltype(payload)>;
            // The choice is made per payload type at compile time, so the conversion to
            // PageMessage is not even compiled for payloads outside the variant. A payload type
            // added to both UiEvent and PageMessage is passed on with no change here.
            if constexpr (IsAlternative<Payload, PageMessage>::value) {
                return PageMessage{payload};
            } else {
                return std::nullopt;
            }
        },
        event.payload);
}
