// Updates that download a cheaper form of a file (a zstd patch against the
// file on disk, or the file compressed) through a real HTTP server: which
// form each update takes, and how every failure of a form ends with the file
// itself, fetched once, and nothing else placed or recorded.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <functional>
#include <optional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/zstd_frames.h"
#include "update/record/install_record.h"
#include "update_run_fixture.h"

namespace fs = std::filesystem;

namespace {

using zstd_frames::changed;
using zstd_frames::randomBytes;

constexpr const char* kPath = "Data/world.res";

// Four versions of one file, each a little changed from the one before (and
// longer): bytes of 16 values, which compress to about half.
const std::vector<std::string>& versions() {
    static const std::vector<std::string> all = [] {
        std::string first = randomBytes(60000, 11);
        for (char& c : first) c = static_cast<char>('A' + (c & 0x0f));
        std::vector<std::string> v{first};
        for (std::uint32_t i = 1; i < 4; ++i) v.push_back(changed(v.back(), 20 + i));
        return v;
    }();
    return all;
}

std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

std::string objectUrl(const std::string& bytes) {
    const std::string digest = sha256Hex(bytes);
    return "objects/" + digest.substr(0, 2) + "/" + digest;
}

std::string formJson(const char* format, const std::string& url, std::uint64_t size, const std::string& sha256,
                     const std::string& from = {}) {
    return std::string(R"({"format": ")") + format + "\"" + (from.empty() ? "" : R"(, "from": ")" + from + "\"") +
           R"(, "url": ")" + url + R"(", "size": )" + std::to_string(size) + R"(, "sha256": ")" + sha256 + "\"}";
}

// One form as the release lists it, and what the server answers for it.
struct ServedForm {
    bool patch = true;
    std::string from;      // patch: the digest of the base
    std::string listed;    // the bytes the manifest describes (size and digest)
    std::string served;    // the bytes the server sends
    bool missing = false;  // the server answers 404
    std::string url() const { return objectUrl(listed); }
};

ServedForm patchForm(const std::string& base, const std::string& target) {
    const std::string frame = zstd_frames::patch(base, target);
    return ServedForm{true, sha256Hex(base), frame, frame};
}

ServedForm compressedForm(const std::string& target) {
    const std::string frame = zstd_frames::compressed(target);
    return ServedForm{false, "", frame, frame};
}

class FormUpdateTest : public UpdateRunTest {
public:
    // The cases of the tables arrange the install through these.
    using UpdateRunTest::run;

    fs::path file() const { return dir() / kPath; }

    // The release of version `version` holding `content` at kPath, with `forms`.
    void publishRelease(std::int32_t version, const std::string& content, const std::vector<ServedForm>& forms,
                        const std::optional<ReleaseBundle>& bundle = {}) {
        ReleaseFile entry{kPath, content, "files/" + std::to_string(version), {}, {}};
        std::string deltas;
        for (const ServedForm& form : forms) {
            const std::string json = formJson(form.patch ? "zstd-patch" : "zstd", form.url(), form.listed.size(),
                                              sha256Hex(form.listed), form.from);
            if (form.patch)
                deltas += (deltas.empty() ? "" : ", ") + json;
            else
                entry.members.emplace_back("compressed", json);
            server.serve("/patch/" + form.url(),
                         form.missing ? TestResponse::text("not here", 404) : TestResponse::text(form.served));
        }
        if (!deltas.empty()) entry.members.emplace_back("deltas", "[" + deltas + "]");
        ReleaseBuilder release;
        release.version(version).add("Korvale.exe", "client").add(entry);
        if (bundle) release.bundle(*bundle);
        publish(release);
        rawUrl_ = "/patch/" + entry.url;
    }

    // v1 installed by a first update, as a player has it.
    void installFirstVersion() {
        publishRelease(1, versions()[0], {});
        run();
        ASSERT_EQ(outcome, UpdateOutcome::Updated);
        ASSERT_EQ(readFile(file()), versions()[0]);
    }

    void markRequests() { mark_ = server.requests().size(); }

    // The requests since the mark for the file, its forms and bundles, in order.
    std::vector<std::string> fileRequests() const {
        std::vector<std::string> paths;
        const std::vector<RecordedRequest> all = server.requests();
        for (std::size_t i = mark_; i < all.size(); ++i)
            if (all[i].path != "/patch/version.json" && all[i].path != "/patch/Korvale.exe")
                paths.push_back(all[i].path);
        return paths;
    }

    void expectInPlaceAndRecorded(const std::string& content) {
        EXPECT_EQ(outcome, UpdateOutcome::Updated);
        EXPECT_TRUE(readFile(file()) == content) << "the file in place is not the listed one";
        std::int32_t installed = 0;
        const RecordedHashes recorded = readInstallRecord(record(), installed);
        EXPECT_EQ(recorded.at(kPath), sha256Hex(content));
        for (const char* leftover : {".part", ".patch.part", ".zst.part", ".patch.part.part", ".zst.part.part"})
            EXPECT_FALSE(fs::exists(dir() / (std::string(kPath) + leftover))) << leftover;
    }

    std::vector<std::string> fallbackLines() const {
        std::vector<std::string> lines;
        for (const std::string& line : install_.debugLog())
            if (line.starts_with("FormFallback ")) lines.push_back(line);
        return lines;
    }

    std::string rawUrl_;
    std::size_t mark_ = 0;
};

// ---- Which form an update takes ---------------------------------------------------

struct PathCase {
    const char* name;
    // Prepares the install and publishes the release; returns the content
    // listed and the one request expected for the file.
    std::function<std::pair<std::string, std::string>(FormUpdateTest&)> arrange;
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

const PathCase kPaths[] = {
    {"DeltaFromV1",
     [](FormUpdateTest& t) {
         t.installFirstVersion();
         const ServedForm patch = patchForm(versions()[0], versions()[1]);
         t.publishRelease(2, versions()[1], {compressedForm(versions()[1]), patch});
         return std::pair{versions()[1], "/patch/" + patch.url()};
     }},
    {"DeltaFromTheRightOneOfThree",
     [](FormUpdateTest& t) {
         t.installFirstVersion();
         t.publishRelease(2, versions()[1], {});
         t.run();
         const ServedForm fromV2 = patchForm(versions()[1], versions()[3]);
         t.publishRelease(4, versions()[3],
                          {patchForm(versions()[0], versions()[3]), fromV2, patchForm(versions()[2], versions()[3]),
                           compressedForm(versions()[3])});
         return std::pair{versions()[3], "/patch/" + fromV2.url()};
     }},
    {"SameSizeFileIsHashedForItsBase",
     [](FormUpdateTest& t) {
         // No record: the scan's hash of the file says which patch applies.
         std::string edited = versions()[0];
         edited[100] ^= 1;
         writeFile(t.file(), versions()[0]);
         const ServedForm patch = patchForm(versions()[0], edited);
         t.publishRelease(2, edited, {compressedForm(edited), patch});
         return std::pair{edited, "/patch/" + patch.url()};
     }},
    {"NoDeltaForThisBaseTakesTheCompressedFile",
     [](FormUpdateTest& t) {
         t.installFirstVersion();
         const ServedForm whole = compressedForm(versions()[2]);
         t.publishRelease(3, versions()[2], {patchForm(versions()[1], versions()[2]), whole});
         return std::pair{versions()[2], "/patch/" + whole.url()};
     }},
    {"FileCutShortSinceItsUpdateTakesTheCompressedFile",
     [](FormUpdateTest& t) {
         // The record vouches for v2, the file on disk is shorter: not a base.
         t.installFirstVersion();
         t.publishRelease(2, versions()[1], {});
         t.run();
         writeFile(t.file(), versions()[1].substr(0, 1000));
         const ServedForm whole = compressedForm(versions()[1]);
         // A small patch listed as made from v2 (which would be taken if the
         // record's word were believed).
         ServedForm bogus = patchForm(versions()[0], versions()[1]);
         bogus.from = sha256Hex(versions()[1]);
         t.publishRelease(2, versions()[1], {whole, bogus});
         return std::pair{versions()[1], "/patch/" + whole.url()};
     }},
    {"CompressedOnlyOnAFreshInstall",
     [](FormUpdateTest& t) {
         const std::string text(50000, 'k');  // compresses well
         const ServedForm whole = compressedForm(text);
         t.publishRelease(1, text, {whole});
         return std::pair{text, "/patch/" + whole.url()};
     }},
    {"RawOnly",
     [](FormUpdateTest& t) {
         t.installFirstVersion();
         t.publishRelease(2, versions()[1], {});
         return std::pair{versions()[1], t.rawUrl_};
     }},
    {"CompressedHeavierThanTheFileIsNotTaken",
     [](FormUpdateTest& t) {
         // Random bytes grow when compressed.
         const std::string random = randomBytes(30000, 3);
         t.publishRelease(1, random, {compressedForm(random)});
         return std::pair{random, t.rawUrl_};
     }},
    {"BundleLighterThanTheFileButNotThanTheDelta",
     [](FormUpdateTest& t) {
         t.installFirstVersion();
         const ServedForm patch = patchForm(versions()[0], versions()[1]);
         // A bundle that weighs less than the file itself, more than its patch.
         const ReleaseBundle bundle{"world.zip", std::string(patch.listed.size() * 3, 'z'), {kPath}, {}, {}};
         t.publishRelease(2, versions()[1], {patch}, bundle);
         return std::pair{versions()[1], "/patch/" + patch.url()};
     }},
};

class FormUpdatePaths : public FormUpdateTest, public ::testing::WithParamInterface<PathCase> {};

TEST_P(FormUpdatePaths, DownloadsTheCheapestUsableForm) {
    const auto [content, request] = GetParam().arrange(*this);
    markRequests();
    run();
    expectInPlaceAndRecorded(content);
    EXPECT_EQ(fileRequests(), std::vector<std::string>{request});
    EXPECT_TRUE(fallbackLines().empty()) << fallbackLines().front();
}

INSTANTIATE_TEST_SUITE_P(Forms, FormUpdatePaths, ::testing::ValuesIn(kPaths),
                         [](const auto& param) { return std::string(param.param.name); });

// Progress counts the bytes downloaded: the patch, not the file it rebuilds.
TEST_F(FormUpdateTest, ProgressCountsThePatchBytes) {
    installFirstVersion();
    const ServedForm patch = patchForm(versions()[0], versions()[1]);
    publishRelease(2, versions()[1], {patch});
    run();
    expectInPlaceAndRecorded(versions()[1]);
    const std::vector<ProgressRecord> records = lastProgress();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back().totalBytes, patch.listed.size());
    EXPECT_EQ(records.back().downloadedBytes, patch.listed.size());
}

// A bundle lighter than the patches is still taken.
TEST_F(FormUpdateTest, BundleLighterThanTheDeltaIsTaken) {
    installFirstVersion();
    const ServedForm patch = patchForm(versions()[0], versions()[1]);
    publishRelease(2, versions()[1], {patch}, ReleaseBundle{"world.zip", "tiny", {kPath}, {}, {}});
    markRequests();
    run();
    const std::vector<std::string> requests = fileRequests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.front(), "/patch/world.zip");
}

// ---- Every failure of a form ends with the file itself ----------------------------

struct FailureCase {
    const char* name;
    // Changes the patch from v1 to v2 as served, or the install, before the run.
    std::function<void(FormUpdateTest&, ServedForm&)> damage;
    const char* cause;  // in the debug log's fallback line; empty: no form was tried
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

const FailureCase kFailures[] = {
    {"BaseDamagedButVouchedByTheRecord",
     [](FormUpdateTest& t, ServedForm&) {
         std::string damaged = versions()[0];
         damaged[30000] ^= 0x40;
         writeFile(t.file(), damaged);
     },
     "damaged frame"},
    {"BaseMissing", [](FormUpdateTest& t, ServedForm&) { fs::remove(t.file()); }, ""},
    {"PatchTruncatedAsListed",
     [](FormUpdateTest&, ServedForm& form) {
         form.listed.resize(form.listed.size() - 9);
         form.served = form.listed;
     },
     "damaged frame"},
    {"PatchOneBitFlippedAsListed",
     [](FormUpdateTest&, ServedForm& form) {
         form.listed[form.listed.size() / 2] ^= 0x08;
         form.served = form.listed;
     },
     "damaged frame"},
    {"PatchOneBitFlippedOnTheWay",
     [](FormUpdateTest&, ServedForm& form) { form.served[form.served.size() / 2] ^= 0x08; }, "download failed"},
    {"Patch404", [](FormUpdateTest&, ServedForm& form) { form.missing = true; }, "download failed"},
    {"PatchLargerThanListed", [](FormUpdateTest&, ServedForm& form) { form.served += "more"; }, "download failed"},
    {"ResultDigestWrong",
     [](FormUpdateTest&, ServedForm& form) {
         // A valid patch of the right size that builds another file.
         std::string other = versions()[1];
         other[5] ^= 1;
         form.listed = form.served = zstd_frames::patch(versions()[0], other);
     },
     "rebuilt file has digest"},
};

class FormUpdateFailures : public FormUpdateTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FormUpdateFailures, FallBackToTheFileItselfOnce) {
    installFirstVersion();
    ServedForm patch = patchForm(versions()[0], versions()[1]);
    GetParam().damage(*this, patch);
    publishRelease(2, versions()[1], {patch});
    markRequests();
    run();
    expectInPlaceAndRecorded(versions()[1]);
    const std::vector<std::string> requests = fileRequests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back(), rawUrl_);
    EXPECT_EQ(std::count(requests.begin(), requests.end(), rawUrl_), 1);
    const std::vector<std::string> lines = fallbackLines();
    if (*GetParam().cause == '\0') {
        EXPECT_EQ(requests.size(), 1u);
        EXPECT_TRUE(lines.empty());
    } else {
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(std::string(kPath) + " patch : " + GetParam().cause), std::string::npos) << lines[0];
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, FormUpdateFailures, ::testing::ValuesIn(kFailures),
                         [](const auto& param) { return std::string(param.param.name); });

// A patch the server does not have is asked for once: the file itself comes
// at once, with no pause, instead of after the retries a transfer is given.
TEST_F(FormUpdateTest, APatchMissingOnTheServerIsAskedForOnce) {
    installFirstVersion();
    ServedForm patch = patchForm(versions()[0], versions()[1]);
    patch.missing = true;
    publishRelease(2, versions()[1], {patch});
    markRequests();
    const std::size_t pausesBefore = clock.pauses().size();
    run();
    expectInPlaceAndRecorded(versions()[1]);
    EXPECT_EQ(fileRequests(), (std::vector<std::string>{"/patch/" + patch.url(), rawUrl_}));
    EXPECT_EQ(clock.pauses().size(), pausesBefore);
}

// A run ended during the decode leaves the downloaded patch whole and the
// rebuilt file half written: the next run uses the patch again, rebuilds the
// file from the start and places it.
TEST_F(FormUpdateTest, RunEndedDuringTheDecodeIsTakenUpAgain) {
    installFirstVersion();
    const ServedForm patch = patchForm(versions()[0], versions()[1]);
    publishRelease(2, versions()[1], {patch});
    writeFile(dir() / (std::string(kPath) + ".patch.part"), patch.listed);
    writeFile(dir() / (std::string(kPath) + ".part"), std::string(versions()[1].size(), '\0'));
    markRequests();
    run();
    expectInPlaceAndRecorded(versions()[1]);
    EXPECT_TRUE(fileRequests().empty());
    EXPECT_TRUE(fallbackLines().empty());
}

// A patch listed for a file that is no longer what the record says and of
// another size than its new version: no bytes are trusted but the result's.
TEST_F(FormUpdateTest, ANewerLeftoverPatchOfAnotherReleaseIsNotUsed) {
    installFirstVersion();
    const ServedForm patch = patchForm(versions()[0], versions()[1]);
    publishRelease(2, versions()[1], {patch});
    writeFile(dir() / (std::string(kPath) + ".patch.part"), "something else");
    markRequests();
    run();
    expectInPlaceAndRecorded(versions()[1]);
    EXPECT_EQ(fileRequests(), std::vector<std::string>{"/patch/" + patch.url()});
}

}  // namespace
