#include "net/server_manifest.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

#include "core/mini_json_reader.h"

namespace {

// Truncated toward zero; a value no 32-bit integer holds gives INT32_MIN.
std::int32_t int32Of(double number) {
    if (!(number > -2147483649.0 && number < 2147483648.0)) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(number);
}

// The fraction dropped; a negative value wraps modulo 2^64. A value that no
// 64-bit integer holds gives 2^63, as the processor's own conversion does.
std::uint64_t uint64Of(double number) {
    constexpr double kTwo63 = 9223372036854775808.0;
    if (number >= -kTwo63 && number < kTwo63) {
        return static_cast<std::uint64_t>(static_cast<std::int64_t>(number));
    }
    if (number >= kTwo63 && number < 2.0 * kTwo63) return static_cast<std::uint64_t>(number);
    return std::uint64_t{1} << 63;
}

// Where a value of the document goes: the places of the manifest's members,
// and Nowhere for everything else (read, checked and dropped).
enum class Place {
    Nowhere,
    Root,
    Version,
    PatcherVersion,
    PatcherUrl,
    FilesList,
    BundlesList,
    File,
    FilePath,
    FileSize,
    FileSha256,
    FileUrl,
    FileCompressed,  // the "compressed" object
    FileDeltasList,
    FormFormat,  // members of a compressed form or of a delta
    FormFrom,
    FormUrl,
    FormSize,
    FormSha256,
    Delta,  // an element of "deltas"
    Bundle,
    BundleName,
    BundleSize,
    BundleSha256,
    BundleFilesList,
    BundleFile,
    MirrorsList,
    Mirror,
};

enum class ValueKind { Null, Bool, Number, String, Container };

struct ReadManifest {
    std::optional<std::int32_t> version;
    std::optional<std::int32_t> patcherVersion;
    std::optional<std::string> patcherUrl;
    std::vector<FileEntry> files;
    std::vector<BundleEntry> bundles;
    std::vector<std::string> mirrors;
};

// Fills a ReadManifest straight from the reader's events, without a tree of
// values. Each object's members count by their first occurrence, a member of
// the wrong kind gives its default, an element of a list that is not an
// object still gives an (empty) entry, and a bundle without name or digest
// is dropped.
class ManifestSink {
public:
    explicit ManifestSink(ReadManifest& out) : out_(out) {}

    void onNull() { scalar(ValueKind::Null, 0.0, {}); }
    void onBool(bool) { scalar(ValueKind::Bool, 0.0, {}); }
    void onNumber(double number) { scalar(ValueKind::Number, number, {}); }
    void onString(std::string_view text) { scalar(ValueKind::String, 0.0, text); }
    void beginArray() { open(false); }
    void beginObject() { open(true); }
    void endArray() { close(); }
    void endObject() { close(); }

    void onKey(std::string_view key) {
        Frame& frame = frames_.back();
        const Place place = memberPlace(frame.container, key);
        const std::uint64_t bit = std::uint64_t{1} << static_cast<unsigned>(place);
        if (place == Place::Nowhere || (frame.seen & bit) != 0) {
            frame.member = Place::Nowhere;
        } else {
            frame.seen |= bit;
            frame.member = place;
        }
    }

private:
    struct Frame {
        Place container;                // what the open array or object is
        Place member = Place::Nowhere;  // objects: where the current member goes
        std::uint64_t seen = 0;         // objects: the members met so far, by their place
    };

    static Place memberPlace(Place container, std::string_view key) {
        switch (container) {
        case Place::Root:
            if (key == "version") return Place::Version;
            if (key == "patcherVersion") return Place::PatcherVersion;
            if (key == "patcherUrl") return Place::PatcherUrl;
            if (key == "files") return Place::FilesList;
            if (key == "bundles") return Place::BundlesList;
            if (key == "mirrors") return Place::MirrorsList;
            return Place::Nowhere;
        case Place::File:
            if (key == "path") return Place::FilePath;
            if (key == "size") return Place::FileSize;
            if (key == "sha256") return Place::FileSha256;
            if (key == "url") return Place::FileUrl;
            if (key == "compressed") return Place::FileCompressed;
            if (key == "deltas") return Place::FileDeltasList;
            return Place::Nowhere;
        case Place::FileCompressed:
        case Place::Delta:
            if (key == "format") return Place::FormFormat;
            if (key == "from" && container == Place::Delta) return Place::FormFrom;
            if (key == "url") return Place::FormUrl;
            if (key == "size") return Place::FormSize;
            if (key == "sha256") return Place::FormSha256;
            return Place::Nowhere;
        case Place::Bundle:
            if (key == "name") return Place::BundleName;
            if (key == "size") return Place::BundleSize;
            if (key == "sha256") return Place::BundleSha256;
            if (key == "files") return Place::BundleFilesList;
            return Place::Nowhere;
        default: return Place::Nowhere;
        }
    }

    // Where the value about to be read goes.
    Place next() const {
        if (frames_.empty()) return Place::Root;
        const Frame& top = frames_.back();
        switch (top.container) {
        case Place::Root:
        case Place::File:
        case Place::FileCompressed:
        case Place::Delta:
        case Place::Bundle: return top.member;
        case Place::FilesList: return Place::File;
        case Place::FileDeltasList: return Place::Delta;
        case Place::BundlesList: return Place::Bundle;
        case Place::BundleFilesList: return Place::BundleFile;
        case Place::MirrorsList: return Place::Mirror;
        default: return Place::Nowhere;
        }
    }

    static std::string textOf(ValueKind kind, std::string_view text) {
        return kind == ValueKind::String ? std::string(text) : std::string();
    }

    // A value at `place`; a container counts here as a value of no usable kind.
    void put(Place place, ValueKind kind, double number, std::string_view text) {
        const bool isNumber = kind == ValueKind::Number;
        switch (place) {
        case Place::Version: out_.version = isNumber ? int32Of(number) : 0; break;
        case Place::PatcherVersion: out_.patcherVersion = isNumber ? int32Of(number) : 0; break;
        case Place::PatcherUrl: out_.patcherUrl = textOf(kind, text); break;
        case Place::File: out_.files.emplace_back(); break;
        case Place::FilePath: out_.files.back().path = textOf(kind, text); break;
        case Place::FileSize: out_.files.back().size = isNumber ? uint64Of(number) : 0; break;
        case Place::FileSha256: out_.files.back().sha256 = textOf(kind, text); break;
        case Place::FileUrl: out_.files.back().url = textOf(kind, text); break;
        case Place::FormFormat: form_.format = textOf(kind, text); break;
        case Place::FormFrom: form_.form.from = textOf(kind, text); break;
        case Place::FormUrl: form_.form.url = textOf(kind, text); break;
        case Place::FormSize:
            form_.sizeIsPositive = isNumber && number >= 1.0;
            form_.form.size = isNumber ? uint64Of(number) : 0;
            break;
        case Place::FormSha256: form_.form.sha256 = textOf(kind, text); break;
        case Place::BundleName: bundle_.name = textOf(kind, text); break;
        case Place::BundleSize: bundle_.size = isNumber ? uint64Of(number) : 0; break;
        case Place::BundleSha256: bundle_.sha256 = textOf(kind, text); break;
        case Place::BundleFile: bundle_.files.push_back(textOf(kind, text)); break;
        case Place::Mirror: out_.mirrors.push_back(textOf(kind, text)); break;
        default: break;  // the lists and the root hold nothing when they are not containers
        }
    }

    void scalar(ValueKind kind, double number, std::string_view text) { put(next(), kind, number, text); }

    void open(bool isObject) {
        const Place place = next();
        put(place, ValueKind::Container, 0.0, {});
        Place container = Place::Nowhere;
        if (isObject && (place == Place::Root || place == Place::File || place == Place::Bundle ||
                         place == Place::FileCompressed || place == Place::Delta))
            container = place;
        if (!isObject && (place == Place::FilesList || place == Place::BundlesList || place == Place::BundleFilesList ||
                          place == Place::FileDeltasList || place == Place::MirrorsList))
            container = place;
        if (container == Place::Bundle) bundle_ = BundleEntry{};
        if (container == Place::FileCompressed || container == Place::Delta) form_ = ReadForm{};
        frames_.push_back(Frame{container});
    }

    void close() {
        const Place container = frames_.back().container;
        frames_.pop_back();
        if (container == Place::Bundle && !bundle_.name.empty() && !bundle_.sha256.empty())
            out_.bundles.push_back(std::move(bundle_));
        if (container == Place::FileCompressed) keepForm(FileForm::Kind::Compressed, kCompressedFormat);
        if (container == Place::Delta) keepForm(FileForm::Kind::Patch, kPatchFormat);
    }

    // A form of a known format whose every member can be used; the others
    // are left out without a word (a later format, a damaged entry).
    void keepForm(FileForm::Kind kind, std::string_view format) {
        FileForm& form = form_.form;
        if (form_.format != format || !form_.sizeIsPositive || form.url.empty() || !isDigest(form.sha256)) return;
        if (kind == FileForm::Kind::Patch && !isDigest(form.from)) return;
        form.kind = kind;
        std::vector<FileForm>& forms = out_.files.back().forms;
        // "compressed" counts first, wherever it stands among the members.
        if (kind == FileForm::Kind::Compressed)
            forms.insert(forms.begin(), std::move(form));
        else
            forms.push_back(std::move(form));
    }

    static bool isDigest(std::string_view text) {
        return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
                   return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
               });
    }

    // The form being read (forms do not nest).
    struct ReadForm {
        std::string format;
        bool sizeIsPositive = false;
        FileForm form;
    };

    ReadManifest& out_;
    std::vector<Frame> frames_;
    BundleEntry bundle_;  // the bundle being read (bundles do not nest)
    ReadForm form_;
};

template <class Entry>
void appendAll(std::vector<Entry>& to, std::vector<Entry>& from) {
    if (to.empty()) {
        to.swap(from);
    } else {
        to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
    }
}

}  // namespace

bool parseManifest(const std::string& text, ServerManifest& manifest, std::string& error) {
    ReadManifest read;
    // Every file entry is an object: the count of braces, bounded so that the
    // room reserved never exceeds the text itself, spares the list the copies
    // (and the double size) of its growth in a large manifest.
    std::size_t braces = 0;
    for (const char* p = text.data();
         (p = static_cast<const char*>(std::memchr(p, '{', static_cast<std::size_t>(text.data() + text.size() - p))));
         ++p)
        ++braces;  // memchr: std::count goes byte by byte through a large manifest
    read.files.reserve(std::min(braces, text.size() / sizeof(FileEntry)));
    try {
        ManifestSink sink(read);
        std::size_t position = 0;
        MiniJson::readValue(text, position, sink);
    } catch (const std::exception& failure) {
        error = failure.what();
        return false;
    }
    if (read.version) manifest.version = *read.version;
    if (read.patcherVersion) manifest.patcherVersion = *read.patcherVersion;
    if (read.patcherUrl) manifest.patcherUrl = std::move(*read.patcherUrl);
    appendAll(manifest.bundles, read.bundles);
    appendAll(manifest.files, read.files);
    appendAll(manifest.mirrors, read.mirrors);
    return true;
}
