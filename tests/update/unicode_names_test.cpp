// Game files whose names are not ASCII, listed raw or as JSON \u escapes,
// fetched one by one or out of a bundle, against a real HTTP server on
// 127.0.0.1: each is installed under exactly the name the manifest spells (as
// the file system reports it), and is up to date on the next run.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/fake_clock.h"
#include "support/recording_channel.h"
#include "support/release_builder.h"
#include "support/temp_dir.h"
#include "support/test_http_server.h"
#include "update/update_run.h"
#include "zip_archive_fixture.h"

namespace fs = std::filesystem;

namespace {

using Lines = std::vector<std::string>;
using NativeName = fs::path::string_type;

const std::string kConnecting = "status:Connexion au serveur de patch...";

struct GameName {
    std::string utf8;
    std::u16string wide;  // the same name, written independently of any conversion
    std::string cp437;    // the name as code page 437, when it has one
};

const GameName kNames[] = {
    {"Locale/fr/G\xC3\xA9n\xC3\xA9ral \xC3\xA9t\xC3\xA9.txt", u"Locale/fr/G\u00E9n\u00E9ral \u00E9t\u00E9.txt",
     "Locale/fr/G\x82n\x82ral \x82t\x82.txt"},
    {"Data/Stra\xC3\x9F"
     "e.res",
     u"Data/Stra\u00DFe.res",
     "Data/Stra\xE1"
     "e.res"},
    {"Locale/\xE4\xB8\xAD\xE6\x96\x87/\xE6\x96\x87\xE5\xAD\x97.txt", u"Locale/\u4E2D\u6587/\u6587\u5B57.txt", ""},
    {"Data/\xF0\x9F\x8E\x89 f\xC3\xAA"
     "te.res",
     u"Data/\U0001F389 f\u00EAte.res", ""},
    {"Data/plain.res", u"Data/plain.res", "Data/plain.res"},
};

// The name as the file system holds it: UTF-16 on Windows, UTF-8 bytes on POSIX.
NativeName nativeOf(const GameName& name) {
#ifdef _WIN32
    return NativeName(name.wide.begin(), name.wide.end());
#else
    return name.utf8;
#endif
}

// The manifest as a writer that escapes everything outside ASCII sends it.
std::string escapedJson(const std::string& text) {
    static constexpr char kHex[] = "0123456789abcdef";
    const auto escape = [](std::string& out, unsigned unit) {
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
    };
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            out += text[i++];
            continue;
        }
        const int length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        unsigned cp = lead & (0x7F >> length);
        for (int k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += static_cast<std::size_t>(length);
        if (cp >= 0x10000) {
            escape(out, 0xD800 + ((cp - 0x10000) >> 10));
            escape(out, 0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            escape(out, cp);
        }
    }
    return out;
}

class UnicodeNamesTest : public InstallDirTest {
protected:
    TestHttpServer server;
    RecordingChannel channel;
    FakeClock clock;

    const fs::path& dir() const { return install_.dir(); }

    // Serves the release with its manifest raw or escaped.
    void publish(const ReleaseBuilder& release, bool escaped) {
        for (const auto& [path, body] : release.servedFiles()) server.serve(path, TestResponse::text(body));
        const std::string manifest = release.manifestText();
        if (escaped) {
            ASSERT_NE(escapedJson(manifest), manifest);
        }
        server.serve("/patch/version.json", TestResponse::text(escaped ? escapedJson(manifest) : manifest));
    }

    // One run: its status lines and readiness.
    Lines run() {
        runUpdate(channel, install_.context(server.baseUrl()), {.clock = &clock, .http = {}});
        Lines out;
        for (const UiEvent& e : channel.events()) {
            if (const auto* status = e.get<StatusText>()) out.push_back("status:" + status->text);
            if (const auto* ready = e.get<ReadyFlag>()) out.push_back(ready->canPlay ? "ready:1" : "ready:0");
        }
        channel.clear();
        return out;
    }

    // Every game file below the install directory, as the platform names it,
    // with '/' between the components.
    std::set<NativeName> installedNames() const {
        std::set<NativeName> names;
        for (const auto& entry : fs::recursive_directory_iterator(dir())) {
            if (!entry.is_regular_file()) continue;
            NativeName name = entry.path().lexically_relative(dir()).native();
            for (auto& c : name)
                if (c == '\\') c = '/';
            if (name == NativeName(fs::path("patch_manifest.json").native()) ||
                name == NativeName(fs::path("patcher_debug.txt").native()))
                continue;
            names.insert(name);
        }
        return names;
    }

    static std::set<NativeName> expectedNames() {
        std::set<NativeName> names;
        for (const GameName& name : kNames) names.insert(nativeOf(name));
        return names;
    }

    void expectInstalled() const {
        EXPECT_EQ(installedNames(), expectedNames());
        for (const GameName& name : kNames) EXPECT_EQ(readFile(dir() / nativeOf(name)), contentOf(name)) << name.utf8;
    }

    static std::string contentOf(const GameName& name) { return std::string(600, 'x') + name.utf8; }
};

struct Form {
    const char* label;
    bool escaped;
    bool bundle;
};

void PrintTo(const Form& form, std::ostream* os) { *os << form.label; }

class UnicodeNameForms : public UnicodeNamesTest, public ::testing::WithParamInterface<Form> {};

TEST_P(UnicodeNameForms, InstalledUnderTheirOwnNamesAndUpToDateOnTheNextRun) {
    ReleaseBuilder release;
    release.version(4);
    std::vector<ZipFixtureEntry> entries;
    std::vector<std::string> paths;
    for (const GameName& name : kNames) {
        release.add(name.utf8, contentOf(name));
        entries.push_back(zipEntry(name.utf8, contentOf(name)));
        entries.back().compress = true;
        entries.back().utf8 = true;
        paths.push_back(name.utf8);
    }
    if (GetParam().bundle) release.bundle(ReleaseBundle{"names.zip", buildZip(entries), paths, {}, {}});
    publish(release, GetParam().escaped);

    const Lines first = run();
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.back(), "ready:1");
    EXPECT_EQ(first[first.size() - 2], "status:Pret a jouer.");
    expectInstalled();
    // Each file was asked for by its own name, or not at all with the bundle.
    for (const GameName& name : kNames)
        EXPECT_EQ(server.requestsFor("/patch/" + name.utf8).size(), GetParam().bundle ? 0u : 1u) << name.utf8;

    const std::size_t before = server.requests().size();
    EXPECT_EQ(run(), (Lines{kConnecting, "status:A jour.", "ready:1"}));
    EXPECT_EQ(server.requests().size(), before + 1) << "only the manifest";
    expectInstalled();
}

INSTANTIATE_TEST_SUITE_P(Forms, UnicodeNameForms,
                         ::testing::Values(Form{"RawSingleFiles", false, false},
                                           Form{"EscapedSingleFiles", true, false}, Form{"RawBundle", false, true},
                                           Form{"EscapedBundle", true, true}),
                         [](const auto& p) { return std::string(p.param.label); });

// A bundle from a tool that does not flag UTF-8 names stores them in code page
// 437; they still land under the manifest's names, with no single download.
TEST_F(UnicodeNamesTest, Cp437BundleEntriesLandUnderTheManifestsNames) {
    ReleaseBuilder release;
    release.version(2);
    std::vector<ZipFixtureEntry> entries;
    std::vector<std::string> paths;
    std::set<NativeName> expected;
    for (const GameName& name : kNames) {
        if (name.cp437.empty()) continue;
        release.add(name.utf8, contentOf(name));
        entries.push_back(zipEntry(name.cp437, contentOf(name)));
        entries.back().compress = true;
        paths.push_back(name.utf8);
        expected.insert(nativeOf(name));
    }
    release.bundle(ReleaseBundle{"cp437.zip", buildZip(entries), paths, {}, {}});
    publish(release, false);

    EXPECT_EQ(run().back(), "ready:1");
    EXPECT_EQ(installedNames(), expected);
    for (const GameName& name : kNames) {
        if (name.cp437.empty()) continue;
        EXPECT_EQ(readFile(dir() / nativeOf(name)), contentOf(name)) << name.utf8;
    }
    EXPECT_EQ(server.requests().size(), 2u) << "the manifest and the bundle";
    EXPECT_EQ(run(), (Lines{kConnecting, "status:A jour.", "ready:1"}));
}

// An unpaired surrogate names no file: the manifest is refused as invalid and
// nothing is installed under an invented name.
TEST_F(UnicodeNamesTest, AnUnpairedSurrogateMakesTheManifestInvalid) {
    for (const char* name : {R"(Data/\ud83d.res)", R"(Data/\ude00.res)", R"(Data/\ud83d\u0041.res)"}) {
        ReleaseBuilder release;
        release.version(3).add("Data/a.res", "alpha").add("Data/SURROGATE.res", "bravo");
        std::string manifest = release.manifestText();
        manifest.replace(manifest.find("Data/SURROGATE.res"), 18, name);
        server.serve("/patch/version.json", TestResponse::text(manifest));
        const Lines lines = run();
        EXPECT_NE(std::find(lines.begin(), lines.end(), "status:Manifest de patch invalide."), lines.end()) << name;
        EXPECT_EQ(lines.back(), "ready:0") << name;
        EXPECT_TRUE(installedNames().empty()) << name;
    }
}

// An escaped NUL decodes to a NUL byte, which the path rule refuses: the file
// is not installed under the name cut at the NUL, and the others are.
TEST_F(UnicodeNamesTest, AnEscapedNulNeverReachesAPath) {
    ReleaseBuilder release;
    release.version(3).add("Data/a.res", "alpha").add("Data/NULNAME", "evil");
    std::string manifest = release.manifestText();
    manifest.replace(manifest.find("\"Data/NULNAME\""), 14, R"("Data/n.res\u0000.txt")");
    server.serve("/patch/version.json", TestResponse::text(manifest));
    server.serve("/patch/Data/a.res", TestResponse::text("alpha"));
    server.serve("/patch/Data/NULNAME", TestResponse::text("evil"));

    EXPECT_EQ(run().back(), "ready:1");
    EXPECT_EQ(installedNames(), (std::set<NativeName>{NativeName(fs::path("Data/a.res").native())}));
    EXPECT_EQ(run(), (Lines{kConnecting, "status:A jour.", "ready:1"}));
}

}  // namespace
