#include "net/server_manifest.h"

#include <exception>
#include <limits>

#include "core/mini_json.h"

namespace {

using MiniJson::Value;

const Value* member(const Value& object, std::string_view key) {
    return object.isObject() ? object.find(key) : nullptr;
}

const std::vector<Value>& elementsOf(const Value* value) {
    static const std::vector<Value> none;
    return value && value->isArray() ? value->elements() : none;
}

std::string textOf(const Value* value) {
    return value && value->isString() ? value->string() : std::string();
}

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

std::uint64_t sizeOf(const Value* value) { return value && value->isNumber() ? uint64Of(value->number()) : 0; }

std::int32_t versionOf(const Value* value) { return value && value->isNumber() ? int32Of(value->number()) : 0; }

}  // namespace

bool parseManifest(const std::string& text, ServerManifest& manifest, std::string& error) {
    Value root;
    try {
        std::size_t position = 0;
        root = MiniJson::parseValue(text, position);
    } catch (const std::exception& failure) {
        error = failure.what();
        return false;
    }

    if (const Value* value = member(root, "version")) manifest.version = versionOf(value);
    if (const Value* value = member(root, "patcherVersion")) manifest.patcherVersion = versionOf(value);
    if (const Value* value = member(root, "patcherUrl")) manifest.patcherUrl = textOf(value);

    for (const Value& element : elementsOf(member(root, "bundles"))) {
        BundleEntry bundle;
        bundle.name = textOf(member(element, "name"));
        bundle.sha256 = textOf(member(element, "sha256"));
        bundle.size = sizeOf(member(element, "size"));
        for (const Value& file : elementsOf(member(element, "files"))) bundle.files.push_back(textOf(&file));
        if (!bundle.name.empty() && !bundle.sha256.empty()) manifest.bundles.push_back(std::move(bundle));
    }

    for (const Value& element : elementsOf(member(root, "files"))) {
        FileEntry file;
        file.path = textOf(member(element, "path"));
        file.size = sizeOf(member(element, "size"));
        file.sha256 = textOf(member(element, "sha256"));
        file.url = textOf(member(element, "url"));
        manifest.files.push_back(std::move(file));
    }
    return true;
}
