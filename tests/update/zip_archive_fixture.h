#pragma once
// Zip archives built byte by byte for the bundle tests, so that every field a
// reader relies on can be set, or set wrong, on purpose: names with any bytes,
// a listed CRC-32 or size that lies, the encryption flag, the UTF-8 flag and
// extra fields, another method, the zip64 form. Deflated entries are written
// as stored deflate blocks, a valid deflate stream that any inflater reads;
// compressed entries are deflated for real (zlib), for archives that weigh
// less than the files they carry.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

#include <zlib.h>

struct ZipFixtureEntry {
    std::string name;
    std::string content;
    bool deflate = false;
    bool compress = false;                    // real deflate (method 8)
    std::optional<std::uint16_t> method;      // written instead of 0 or 8
    std::optional<std::uint32_t> crc;         // listed CRC-32 (default: the true one)
    std::optional<std::uint64_t> listedSize;  // listed uncompressed size
    bool encrypted = false;                   // general purpose bit 0
    bool utf8 = false;                        // general purpose bit 11: the name is UTF-8
    std::string centralExtra;                 // extra fields of the central header, raw
    std::uint32_t externalAttributes = 0;
    std::uint16_t dosTime = (13 << 11) | (45 << 5) | (30 / 2);     // 13:45:30
    std::uint16_t dosDate = ((2021 - 1980) << 9) | (7 << 5) | 14;  // 2021-07-14
};

inline ZipFixtureEntry zipEntry(std::string name, std::string content, bool deflate = false) {
    ZipFixtureEntry e;
    e.name = std::move(name);
    e.content = std::move(content);
    e.deflate = deflate;
    return e;
}

// Table-driven CRC-32 as zip uses it, with the bits reflected. The table is built on the first
// call and shared by later ones. Empty data gives 0, since the starting value and the final
// inversion cancel out.
inline std::uint32_t zipCrc32(std::string_view data) {
    static const auto table = [] {
        std::vector<std::uint32_t> t(256);
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char ch : data) crc = table[(crc ^ static_cast<unsigned char>(ch)) & 0xFFu] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

namespace zip_fixture_detail {

// Takes a 64-bit value so that callers can pass any width; higher bits are dropped. Low byte
// first, 0x04034b50 comes out of put32 as 50 4B 03 04, the letters PK and then 3 and 4.
inline void put16(std::string& out, std::uint64_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
inline void put32(std::string& out, std::uint64_t v) {
    put16(out, v & 0xFFFF);
    put16(out, (v >> 16) & 0xFFFF);
}
inline void put64(std::string& out, std::uint64_t v) {
    put32(out, v & 0xFFFFFFFFu);
    put32(out, v >> 32);
}

// Deflate stream made of stored blocks (BTYPE 00), at most 65535 bytes each.
inline std::string storedDeflate(std::string_view data) {
    std::string out;
    std::size_t at = 0;
    // The body runs once even for empty data, because a deflate stream needs a final block: the
    // result is then 01 00 00 FF FF. 70000 bytes give two blocks, of 65535 and 4465 bytes.
    do {
        const std::size_t n = std::min<std::size_t>(65535, data.size() - at);
        const bool last = at + n == data.size();
        out.push_back(last ? '\x01' : '\x00');
        put16(out, n);
        // A stored block repeats its length with the bits inverted, and inflaters check the pair:
        // 5000 is 0x1388, followed by 0xEC77.
        put16(out, ~n & 0xFFFF);
        out.append(data.substr(at, n));
        at += n;
    } while (at < data.size());
    return out;
}

inline std::string realDeflate(std::string_view data) {
    z_stream stream{};
    // Negative window bits ask zlib for a raw deflate stream, without the zlib header and checksum
    // that a zip entry must not contain.
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // Room for the worst case lets a single deflate call with Z_FINISH write the whole stream; the
    // string is then cut to the bytes produced.
    std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

}  // namespace zip_fixture_detail

inline std::string buildZip(const std::vector<ZipFixtureEntry>& entries, bool zip64 = false) {
    using namespace zip_fixture_detail;
    std::string out;
    std::string central;
    for (const ZipFixtureEntry& e : entries) {
        const std::string data = e.compress ? realDeflate(e.content) : e.deflate ? storedDeflate(e.content) : e.content;
        const std::uint16_t method = e.method.value_or(e.deflate || e.compress ? 8 : 0);
        const std::uint32_t crc = e.crc.value_or(zipCrc32(e.content));
        const std::uint64_t size = e.listedSize.value_or(e.content.size());
        const std::uint64_t offset = out.size();
        const std::uint16_t flags = (e.encrypted ? 1 : 0) | (e.utf8 ? 0x800 : 0);
        const std::uint16_t version = zip64 ? 45 : 20;

        std::string localExtra;
        if (zip64) {
            put16(localExtra, 0x0001);
            put16(localExtra, 16);
            put64(localExtra, size);
            put64(localExtra, data.size());
        }
        put32(out, 0x04034b50);
        put16(out, version);
        put16(out, flags);
        put16(out, method);
        put16(out, e.dosTime);
        put16(out, e.dosDate);
        put32(out, crc);
        put32(out, zip64 ? 0xFFFFFFFFu : data.size());
        put32(out, zip64 ? 0xFFFFFFFFu : size);
        put16(out, e.name.size());
        put16(out, localExtra.size());
        out += e.name;
        out += localExtra;
        out += data;

        std::string centralExtra;
        if (zip64) {
            put16(centralExtra, 0x0001);
            put16(centralExtra, 24);
            put64(centralExtra, size);
            put64(centralExtra, data.size());
            put64(centralExtra, offset);
        }
        centralExtra += e.centralExtra;
        put32(central, 0x02014b50);
        put16(central, version);  // made by MS-DOS
        put16(central, version);
        put16(central, flags);
        put16(central, method);
        put16(central, e.dosTime);
        put16(central, e.dosDate);
        put32(central, crc);
        put32(central, zip64 ? 0xFFFFFFFFu : data.size());
        put32(central, zip64 ? 0xFFFFFFFFu : size);
        put16(central, e.name.size());
        put16(central, centralExtra.size());
        put16(central, 0);  // comment
        put16(central, 0);  // disk
        put16(central, 0);  // internal attributes
        put32(central, e.externalAttributes);
        put32(central, zip64 ? 0xFFFFFFFFu : offset);
        central += e.name;
        central += centralExtra;
    }
    const std::uint64_t centralOffset = out.size();
    out += central;
    if (zip64) {
        const std::uint64_t recordOffset = out.size();
        put32(out, 0x06064b50);
        put64(out, 44);
        put16(out, 45);
        put16(out, 45);
        put32(out, 0);
        put32(out, 0);
        put64(out, entries.size());
        put64(out, entries.size());
        put64(out, central.size());
        put64(out, centralOffset);
        put32(out, 0x07064b50);  // locator
        put32(out, 0);
        put64(out, recordOffset);
        put32(out, 1);
    }
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, zip64 ? 0xFFFF : entries.size());
    put16(out, zip64 ? 0xFFFF : entries.size());
    put32(out, zip64 ? 0xFFFFFFFFu : central.size());
    put32(out, zip64 ? 0xFFFFFFFFu : centralOffset);
    put16(out, 0);
    return out;
}
