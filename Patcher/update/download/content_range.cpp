#include "update/download/content_range.h"

#include <charconv>
#include <system_error>

bool contentRangeContinues(std::string_view value, std::uint64_t offset, std::uint64_t size) {
    constexpr std::string_view kUnit = "bytes ";
    if (!value.starts_with(kUnit) || size == 0) return false;
    value.remove_prefix(kUnit.size());
    const auto number = [&](std::uint64_t& out, char next) {
        const char* end = value.data() + value.size();
        const auto [stop, error] = std::from_chars(value.data(), end, out);
        if (error != std::errc() || stop == value.data()) return false;
        value.remove_prefix(static_cast<std::size_t>(stop - value.data()));
        if (next == '\0') return value.empty();
        if (value.empty() || value.front() != next) return false;
        value.remove_prefix(1);
        return true;
    };
    std::uint64_t first = 0, last = 0, total = 0;
    return number(first, '-') && number(last, '/') && number(total, '\0') && first == offset && last == size - 1 &&
           total == size;
}
