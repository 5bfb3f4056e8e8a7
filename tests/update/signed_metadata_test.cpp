// A launcher with a built-in key against a server whose releases carry signed
// metadata (roots, timestamps, several signatures): each attack on the update
// channel below leaves the installed game playable and untouched.
#include "update/update_run.h"

#include "update/check/check_run.h"
#include "update/check/verification_memory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/metadata_signing.h"
#include "update/trust/trust_memory.h"
#include "update/trust/trusted_metadata.h"
#include "update/trust/utc_time.h"
#include "update_run_fixture.h"

namespace fs = std::filesystem;

namespace {

#ifndef _WIN32
using Keys = std::vector<const TestKey*>;

// The private half of the pair whose public half runWithKey gives the launcher. It is read once
// from its file and returned by reference, so the pointers held in a Keys list stay valid for the
// whole test program.
const TestKey& builtIn() {
    static const TestKey key = fileTestKey("release-test-key.pem");
    return key;
}

// Generated once: a key pair takes a moment.
const TestKey& key(int n) {
    // The vector is filled by the lambda on the first call and never changed after, so references
    // and pointers to its elements never dangle. at() throws on an index past the end instead of
    // handing out a wrong key.
    static const std::vector<TestKey> keys = [] {
        std::vector<TestKey> made;
        for (int i = 0; i < 8; ++i) made.push_back(generateTestKey());
        return made;
    }();
    return keys.at(static_cast<std::size_t>(n));
}

// Root keys R1, R2; timestamp T1, T2; release S1, S2, S3.
const TestKey& R1() { return key(0); }
const TestKey& R2() { return key(1); }
const TestKey& T1() { return key(2); }
const TestKey& T2() { return key(3); }
const TestKey& S1() { return key(4); }
const TestKey& S2() { return key(5); }
const TestKey& S3() { return key(6); }

// Every time in these tests is placed around kNow: a timestamp issued at kYesterday and expiring
// at kNextWeek is current, while anything expiring at kYesterday is already stale. at() turns the
// text into the number the wall clock returns.
constexpr const char* kNow = "2027-01-02T12:00:00Z";
constexpr const char* kYesterday = "2027-01-01T12:00:00Z";
constexpr const char* kNextWeek = "2027-01-09T12:00:00Z";
constexpr const char* kNextYear = "2028-01-02T12:00:00Z";

std::int64_t at(const char* time) { return parseUtcTime(time).value(); }

// Both file contents carry the version, so release 5 holds "client v5" and "alpha v5" and
// expectInstalled can tell which release is on disk. Tests build the same version again instead of
// keeping it, and count on getting the same manifest text.
ReleaseBuilder releaseOf(std::int32_t version) {
    ReleaseBuilder release;
    const std::string v = std::to_string(version);
    release.version(version).add("Korvale.exe", "client v" + v).add("Data/a.res", "alpha v" + v);
    return release;
}

// The manifest with a top-level "expires" member.
std::string withExpiry(const std::string& manifest, const std::string& expires) {
    // Keeps everything after the first brace and puts the new member before it: {"version": 6}
    // becomes {"expires": "...","version": 6}. The manifest needs at least one member, or the
    // comma would be left dangling. The result is new text, so it has to be signed and named by
    // the timestamp after this call, not before.
    return "{\"expires\": \"" + expires + "\"," + manifest.substr(manifest.find('{') + 1);
}

// The serve helpers set what the server answers, runWithKey lets the launcher loose on it, and the
// expected lines are compared with what it told its channel. Between two runs of a test the
// launcher's memory is what it left in the install folder; that is why tests run twice, once to
// build up trust and once to try it.
class SignedMetadataTest : public UpdateRunTest {
protected:
    // Read through the wallClock callback at each call, so a test moves time simply by assigning
    // it between two runs. Expiry and issue dates are judged against this, not against the
    // fixture's clock.
    std::int64_t now = at(kNow);

    // Each run gets a new context holding only the built-in public key; roots, versions and
    // timestamps accepted earlier must come back from disk. The channel is cleared before
    // returning, so the lines of one run never mix with those of the next. The outcome is left in
    // the member for tests that check it.
    std::vector<std::string> runWithKey() {
        PatcherContext context = install_.context(server.baseUrl());
        context.releaseKey = readTestKey("release-test-key.pub.pem");
        outcome = runUpdate(
            channel, context,
            {.clock = &clock, .http = {}, .manifestMaxBytes = kManifestMaxBytes, .freeSpace = {}, .wallClock = [this] {
                 return now;
             }});
        const std::vector<std::string> lines = describe(channel.events());
        channel.clear();
        return lines;
    }

    // The signatures cover exactly the bytes served and sit beside them under ".sigs", whereas the
    // single-signature form uses ".sig". Serving a path again without this helper leaves the
    // former signatures in place, which several attacks rely on.
    void serveSigned(const std::string& path, const std::string& text, const Keys& signers) {
        server.serve(path, TestResponse::text(text));
        server.serve(path + ".sigs", TestResponse::text(signaturesOf(text, signers)));
    }

    // Root 2: two root keys (both needed), T1 for the timestamp, S1 and S2
    // both needed for a release; signed by the built-in key and its own.
    void serveRoot2(const char* expires = kNextYear) {
        // The three role arguments are root, timestamp and release, each a list of keys with its
        // threshold. The built-in key counts as root 1, so its signature is what lets a new
        // launcher step to root 2; R1 and R2 meet root 2's own threshold.
        serveSigned("/patch/root/2.json", rootText(2, expires, {{&R1(), &R2()}, 2}, {{&T1()}, 1}, {{&S1(), &S2()}, 2}),
                    {&builtIn(), &R1(), &R2()});
    }

    // The defaults describe an honest release under root 2, and a case names only what it changes.
    // Designated initializers must follow the order of declaration, so reordering these fields
    // breaks the calls below.
    struct Served {
        // Starting at 10 leaves room on both sides: 9 is a step back, 11 the next honest
        // timestamp.
        std::int32_t timestampVersion = 10;
        Keys releaseSigners = {&S1(), &S2()};
        Keys timestampSigners = {&T1()};
        const char* issued = kYesterday;
        const char* expires = kNextWeek;
    };

    // The release, its signatures and a timestamp naming it.
    void serveRelease(const ReleaseBuilder& release, const Served& how) {
        serveRelease(release, how, release.manifestText());
    }

    // For a manifest that is not the release's own text, such as one given an expiry. publish()
    // comes first because it also serves version.json, and the signed text must replace that one.
    // The timestamp is made from the same manifest string, so the two agree unless a test breaks
    // the link afterwards.
    void serveRelease(const ReleaseBuilder& release, const Served& how, const std::string& manifest) {
        publish(release);
        serveSigned("/patch/version.json", manifest, how.releaseSigners);
        serveSigned("/patch/timestamp.json",
                    timestampText(how.timestampVersion, how.issued, how.expires, manifest, release.versionNumber()),
                    how.timestampSigners);
    }

    // This also wipes what the launcher has learnt, since its trust memory lies in this folder:
    // the next run starts again from the built-in key alone. The folder itself stays.
    void emptyInstallDir() {
        for (const fs::directory_entry& entry : fs::directory_iterator(dir())) fs::remove_all(entry.path());
    }

    static std::vector<std::string> installed() { return {"status:Pret a jouer.", "ready:1"}; }
    // Earlier lines depend on what had to be downloaded, so a successful run is judged by its end
    // alone. The min keeps the iterator inside the vector: five lines give the last two, one line
    // gives that one, none gives an empty list.
    static std::vector<std::string> lastTwo(const std::vector<std::string>& lines) {
        return std::vector<std::string>(lines.end() - std::min<std::ptrdiff_t>(2, std::ssize(lines)), lines.end());
    }
    // The complete list of lines, not only its end: any extra line, such as download progress,
    // would fail the comparison. The cause is given without its final full stop, which is added
    // here.
    static std::vector<std::string> refused(const std::string& cause) {
        return {kConnecting, "status:Mises a jour non verifiables : " + cause + ".", "server:0",
                "status:Hors ligne : utilisation des fichiers deja installes.", "ready:1"};
    }

    // Only fits releases made by releaseOf, whose contents follow from the version. Both files are
    // checked, so a half-applied update shows too.
    void expectInstalled(std::int32_t version) {
        const std::string v = std::to_string(version);
        EXPECT_EQ(readFile(dir() / "Korvale.exe"), "client v" + v);
        EXPECT_EQ(readFile(dir() / "Data/a.res"), "alpha v" + v);
    }
};

// serve runs after a good first run and changes the server or the time; cause is the part of the
// status line that refused() wraps.
struct Attack {
    const char* name;
    std::function<void()> serve;  // over root 2 and release 5 with timestamp 10, installed
    std::string cause;
};

// Release 5 is installed under root 2; each attack then fails with its cause,
// the game still playable and still release 5.
TEST_F(SignedMetadataTest, AttacksOnTheReleaseAreRefused) {
    // One byte over the limit, the smallest size that must be refused. Spaces are not a JSON
    // document either, so the expected cause also shows that size is judged before the content.
    const std::string huge(kTimestampMaxBytes + 1, ' ');
    const Attack attacks[] = {
        {"rollback: an older release freshly timestamped",
         [&] { serveRelease(releaseOf(4), {.timestampVersion = 11}); },
         "manifeste plus ancien que la version deja acceptee (version 4 au lieu de 5)"},
        {"rollback of the timestamp itself", [&] { serveRelease(releaseOf(6), {.timestampVersion = 9}); },
         "timestamp.json plus ancien que celui deja accepte (version 9 au lieu de 10)"},
        {"indefinite freeze: the same answer replayed after its expiry", [&] { now = at(kNextWeek); },
         std::string("timestamp.json expire depuis le ") + kNextWeek},
        {"a clock earlier than the signing",
         [&] { serveRelease(releaseOf(6), {.timestampVersion = 11, .issued = "2027-01-03T08:00:00Z"}); },
         "l'horloge de cet ordinateur est en retard sur la signature de timestamp.json (2027-01-03T08:00:00Z)"},
        {"mix-and-match: a timestamp naming another manifest",
         [&] {
             // The order matters: first a consistent release 6, then release 7 over its manifest
             // alone. That manifest is signed by both release keys, so nothing but the timestamp's
             // description can turn it down.
             serveRelease(releaseOf(6), {.timestampVersion = 11});
             serveSigned("/patch/version.json", releaseOf(7).manifestText(), {&S1(), &S2()});
         },
         "version.json ne correspond pas a timestamp.json"},
        {"mix-and-match: another manifest of the same version and size",
         [&] {
             serveRelease(releaseOf(6), {.timestampVersion = 11});
             ReleaseBuilder other;
             // "alpha x6" is as long as "alpha v6", so the version and length named by the
             // timestamp both fit and only the digest differs. The other release is published in
             // full, so a missing file cannot be the cause.
             other.version(6).add("Korvale.exe", "client v6").add("Data/a.res", "alpha x6");
             publish(other);
             serveSigned("/patch/version.json", other.manifestText(), {&S1(), &S2()});
         },
         "version.json ne correspond pas a timestamp.json"},
        {"a timestamp naming the right bytes with another version",
         [&] {
             const std::string v6 = releaseOf(6).manifestText();
             publish(releaseOf(6));
             serveSigned("/patch/version.json", v6, {&S1(), &S2()});
             // Digest and length are those of the manifest served, but the timestamp says version
             // 8 where the manifest says 6. Both files are properly signed.
             serveSigned("/patch/timestamp.json", timestampText(11, kYesterday, kNextWeek, v6, 8), {&T1()});
         },
         "version.json ne correspond pas a timestamp.json"},
        {"endless data: an oversized timestamp",
         [&] { server.serve("/patch/timestamp.json", TestResponse::text(huge)); }, "timestamp.json trop volumineux"},
        {"endless data: a manifest longer than its timestamp says",
         [&] {
             serveRelease(releaseOf(6), {.timestampVersion = 11});
             // The ".sigs" file still belongs to the shorter text, yet the expected cause is the
             // length: the announced size is enforced before signatures are looked at.
             server.serve("/patch/version.json", TestResponse::text(releaseOf(6).manifestText() + huge));
         },
         "version.json plus long que ne l'annonce timestamp.json"},
        {"endless data: an oversized root",
         [&] { server.serve("/patch/root/3.json", TestResponse::text(std::string(kRootMaxBytes + 1, ' '))); },
         "root/3.json trop volumineux"},
        {"threshold not met: one of the two release keys",
         [&] { serveRelease(releaseOf(6), {.timestampVersion = 11, .releaseSigners = {&S1()}}); },
         "signatures de version.json insuffisantes"},
        {"threshold not met: one release key signing twice",
         [&] {
             // Two signatures, both by S1, against a threshold of two: distinct keys are counted,
             // not signatures.
             serveRelease(releaseOf(6), {.timestampVersion = 11, .releaseSigners = {&S1(), &S1()}});
         },
         "signatures de version.json insuffisantes"},
        {"a timestamp signed by a release key",
         [&] { serveRelease(releaseOf(6), {.timestampVersion = 11, .timestampSigners = {&S1()}}); },
         "signatures de timestamp.json insuffisantes"},
        {"a release signed by the old built-in key",
         [&] { serveRelease(releaseOf(6), {.timestampVersion = 11, .releaseSigners = {&builtIn()}}); },
         "signatures de version.json insuffisantes"},
        {"no signatures beside the manifest",
         [&] {
             serveRelease(releaseOf(6), {.timestampVersion = 11});
             server.serve("/patch/version.json.sigs", TestResponse::text("not found", 404));
         },
         "signatures de version.json absentes ou illisibles"},
        {"a manifest past its own expiry",
         [&] {
             const ReleaseBuilder v6 = releaseOf(6);
             // The altered manifest is the one signed and named by the timestamp, so its own
             // expiry is the only thing wrong with it.
             serveRelease(v6, {.timestampVersion = 11}, withExpiry(v6.manifestText(), kYesterday));
         },
         std::string("version.json expire depuis le ") + kYesterday},
        {"a manifest past its own expiry, the name escaped",
         [&] {
             const ReleaseBuilder v6 = releaseOf(6);
             std::string manifest = withExpiry(v6.manifestText(), kYesterday);
             manifest.replace(manifest.find("\"expires\""), 9, "\"\\u0065xpires\"");
             serveRelease(v6, {.timestampVersion = 11}, manifest);
         },
         std::string("version.json expire depuis le ") + kYesterday},
        {"today's form once root 2 is trusted (and root/2.json gone)",
         [&] {
             // The single signature served below is a good one by the built-in key. It would be
             // enough for a new launcher, but this one remembers root 2 from its first run and
             // insists on a timestamp.
             server.serve("/patch/root/2.json", TestResponse::text("not found", 404));
             server.serve("/patch/timestamp.json", TestResponse::text("not found", 404));
             const ReleaseBuilder v6 = releaseOf(6);
             publish(v6);
             server.serve("/patch/version.json.sig", TestResponse::text(signWithKey(builtIn(), v6.manifestText())));
         },
         "timestamp.json absent du serveur"},
    };
    for (const Attack& attack : attacks) {
        SCOPED_TRACE(attack.name);
        emptyInstallDir();
        // Undoes the freeze case, which moves time forward; the next line does the same for the
        // oversized root. Without these resets a case would fail with the cause of an earlier one.
        now = at(kNow);
        server.serve("/patch/root/3.json", TestResponse::text("not found", 404));
        serveRoot2();
        serveRelease(releaseOf(5), {});
        // The good run that stores root 2, timestamp 10 and version 5, without which a refusal
        // would prove nothing. ASSERT leaves the whole test here, not just this case.
        ASSERT_EQ(lastTwo(runWithKey()), installed());
        attack.serve();
        EXPECT_EQ(runWithKey(), refused(attack.cause));
        EXPECT_EQ(outcome, UpdateOutcome::Offline);
        expectInstalled(5);
    }
}

// A release published between the launcher's requests: the timestamp it read
// names the old manifest, the manifest it then reads is the new one. The whole
// set is asked for once more, and the new release installs.
TEST_F(SignedMetadataTest, AReleaseSwitchedBetweenTheTimestampAndTheManifestInstalls) {
    server.serve("/patch/root/3.json", TestResponse::text("not found", 404));
    serveRoot2();
    serveRelease(releaseOf(5), {});
    ASSERT_EQ(lastTwo(runWithKey()), installed());
    serveRelease(releaseOf(6), {.timestampVersion = 11});
    // Still version 10, equal to the one already accepted, so it is not a rollback and the
    // launcher reads on to the manifest, where the mismatch appears.
    const std::string oldTimestamp = timestampText(10, kYesterday, kNextWeek, releaseOf(5).manifestText(), 5);
    serveSigned("/patch/timestamp.json", oldTimestamp, {&T1()});
    bool switched = false;
    server.beforeAnswer([&](const RecordedRequest& request) {
        // Asking for the manifest means the timestamp has already been read, so this is the moment
        // between the two. The flag lets the second request for the manifest pass without
        // publishing again.
        if (request.path != "/patch/version.json" || switched) return;
        switched = true;  // the new timestamp goes up just after the old one was read
        serveRelease(releaseOf(6), {.timestampVersion = 11});
    });
    EXPECT_EQ(lastTwo(runWithKey()), installed());
    EXPECT_TRUE(switched);
    expectInstalled(6);
}

struct RootCase {
    const char* name;
    std::function<void()> serve;  // over root 2 trusted and release 5 installed
    std::string cause;            // empty: release 6, signed with S3 alone, installs
};

// Root 3 hands the release role to S3 alone. It is taken only when it follows
// root 2 exactly, signed by a threshold of root 2's root keys and of its own.
TEST_F(SignedMetadataTest, ANewRootIsTakenOnlyWhenBothThresholdsSignIt) {
    // The version is separate from the path it is served under, so a case can put version 4 at
    // root/3.json. Root and timestamp keys stay as in root 2; only the release role changes, from
    // S1 and S2 together to S3.
    const auto root3 = [](std::int32_t version, const char* expires = kNextYear) {
        return rootText(version, expires, {{&R1(), &R2()}, 2}, {{&T1()}, 1}, {{&S3()}, 1});
    };
    const RootCase cases[] = {
        {"signed by both",
         [&] {
             // R1 and R2 are root keys in both versions, so the same two signatures meet the old
             // threshold and the new one.
             serveSigned("/patch/root/3.json", root3(3), {&R1(), &R2()});
         },
         ""},
        {"a gap: root 4 served, root 3 missing",
         [&] {
             // The chain is followed one number at a time and ends at the missing root 3, so root
             // 4 is not reached. Root 2 stays in force, S3 means nothing to it, and the refusal
             // therefore falls on version.json.
             serveSigned("/patch/root/4.json", root3(4), {&R1(), &R2()});
         },
         "signatures de version.json insuffisantes"},
        {"the next name holding a later version",
         [&] {
             serveSigned("/patch/root/3.json", root3(4), {&R1(), &R2()});
         },
         "root/3.json refuse (version 4 au lieu de 3)"},
        {"one of the two old root keys", [&] { serveSigned("/patch/root/3.json", root3(3), {&R1()}); },
         "root/3.json refuse (signatures insuffisantes des cles de la version 2)"},
        {"made up with new root keys alone",
         [&] {
             // T2 is the only root key of this root and signs it, so its own threshold of one is
             // met; what is missing is the consent of root 2's keys. The case after this one is
             // the reverse.
             serveSigned("/patch/root/3.json", rootText(3, kNextYear, {{&T2()}, 1}, {{&T1()}, 1}, {{&S3()}, 1}),
                         {&T2()});
         },
         "root/3.json refuse (signatures insuffisantes des cles de la version 2)"},
        {"the old keys without the new ones",
         [&] {
             serveSigned("/patch/root/3.json", rootText(3, kNextYear, {{&T2()}, 1}, {{&T1()}, 1}, {{&S3()}, 1}),
                         {&R1(), &R2()});
         },
         "root/3.json refuse (signatures insuffisantes de ses propres cles)"},
        {"no signatures", [&] { server.serve("/patch/root/3.json", TestResponse::text(root3(3))); },
         "signatures de root/3.json absentes"},
        {"expired",
         [&] {
             serveSigned("/patch/root/3.json", root3(3, kYesterday), {&R1(), &R2()});
         },
         std::string("root/3.json expire depuis le ") + kYesterday},
        {"root 2 expired on the way to a current root 3",
         [&] {
             serveRoot2(kYesterday);
             serveSigned("/patch/root/3.json", root3(3), {&R1(), &R2()});
         },
         ""},
        {"the same root keys, one signing twice",
         [&] {
             // R1 counts once, which leaves both thresholds of two unmet. The cause names version
             // 2's keys, so the old root's threshold is judged before the new root's own.
             serveSigned("/patch/root/3.json", root3(3), {&R1(), &R1()});
         },
         "root/3.json refuse (signatures insuffisantes des cles de la version 2)"},
    };
    for (const RootCase& c : cases) {
        SCOPED_TRACE(c.name);
        emptyInstallDir();
        now = at(kNow);
        // The signatures are cleared along with the roots: the case without signatures serves
        // root/3.json alone, and a leftover ".sigs" would turn "absent" into "insufficient".
        for (const char* path : {"/patch/root/3.json", "/patch/root/3.json.sigs", "/patch/root/4.json"})
            server.serve(path, TestResponse::text("not found", 404));
        serveRoot2();
        serveRelease(releaseOf(5), {});
        ASSERT_EQ(lastTwo(runWithKey()), installed());
        c.serve();
        // Signed with S3 alone, which root 2 does not know: release 6 can install only if root 3
        // was accepted, so the installed version tells which root is in force.
        serveRelease(releaseOf(6), {.timestampVersion = 11, .releaseSigners = {&S3()}});
        const std::vector<std::string> lines = runWithKey();
        if (c.cause.empty()) {
            EXPECT_EQ(lastTwo(lines), installed());
            expectInstalled(6);
        } else {
            EXPECT_EQ(lines, refused(c.cause));
            expectInstalled(5);
        }
    }
}

// Leaked timestamp and release keys push the version to the top: every honest
// release is then refused, until root 3 (signed by the offline root keys)
// rotates both roles; their versions start again, and the leaked keys sign
// nothing any more.
TEST_F(SignedMetadataTest, AFastForwardIsUndoneByRotatingTheKeys) {
    serveRoot2();
    serveRelease(releaseOf(5), {});
    ASSERT_EQ(lastTwo(runWithKey()), installed());

    // 2147483647 is the largest 32-bit signed integer, so no later version can ever exceed it.
    // Everything is properly signed under root 2, and the launcher accepts and remembers both
    // numbers.
    serveRelease(releaseOf(2147483647), {.timestampVersion = 2147483647});
    ASSERT_EQ(lastTwo(runWithKey()), installed());

    serveRelease(releaseOf(6), {.timestampVersion = 11});
    EXPECT_EQ(runWithKey(), refused("timestamp.json plus ancien que celui deja accepte (version 11 au lieu de "
                                    "2147483647)"));

    // Both roles get new keys here, T2 for the timestamp and S3 for releases. R1 and R2 did not
    // leak, so they can still sign the change.
    serveSigned("/patch/root/3.json", rootText(3, kNextYear, {{&R1(), &R2()}, 2}, {{&T2()}, 1}, {{&S3()}, 1}),
                {&R1(), &R2()});
    // Timestamp 1 and release 6 are both far below the remembered 2147483647; they pass because a
    // role with new keys has its remembered version forgotten.
    serveRelease(releaseOf(6), {.timestampVersion = 1, .releaseSigners = {&S3()}, .timestampSigners = {&T2()}});
    EXPECT_EQ(lastTwo(runWithKey()), installed());
    expectInstalled(6);

    // The revoked keys: a new top release signed by them is refused.
    serveRelease(releaseOf(2147483647), {.timestampVersion = 2147483647});
    EXPECT_EQ(runWithKey(), refused("signatures de timestamp.json insuffisantes"));
    // The timestamp now carries T2's signature and a version above the accepted 1, so the check
    // gets past it and reaches the manifest, still signed by S1 and S2. The run before stopped at
    // the timestamp and could not show this.
    serveRelease(releaseOf(2147483647), {.timestampVersion = 2, .timestampSigners = {&T2()}});
    EXPECT_EQ(runWithKey(), refused("signatures de version.json insuffisantes"));
    expectInstalled(6);
}

// Verify and repair take the manifest as the update run does: an expired
// timestamp measures nothing, and repairs nothing.
TEST_F(SignedMetadataTest, VerifyAndRepairRefuseAnExpiredTimestamp) {
    serveRoot2();
    serveRelease(releaseOf(5), {});
    ASSERT_EQ(lastTwo(runWithKey()), installed());
    // Gives repair something to mend, so the file left damaged at the end proves that it did
    // nothing.
    writeFile(dir() / "Data/a.res", "damaged");
    // Exactly the expiry given to the timestamp: the moment of expiry already counts as expired.
    now = at(kNextWeek);
    PatcherContext context = install_.context(server.baseUrl());
    context.releaseKey = readTestKey("release-test-key.pub.pem");
    for (const bool repair : {false, true}) {
        // New for each pass, so the repair cannot draw on anything the verification before it
        // found.
        VerificationMemory memory;
        const CheckOutcome result = runCheck(
            channel, context, repair, memory,
            {.clock = &clock, .http = {}, .manifestMaxBytes = kManifestMaxBytes, .freeSpace = {}, .wallClock = [this] {
                 return now;
             }});
        EXPECT_EQ(result, CheckOutcome::Failed);
        const std::vector<std::string> lines = describe(channel.events());
        channel.clear();
        EXPECT_NE(std::find(lines.begin(), lines.end(),
                            std::string("status:Mises a jour non verifiables : timestamp.json expire depuis le ") +
                                kNextWeek + "."),
                  lines.end());
        EXPECT_EQ(readFile(dir() / "Data/a.res"), "damaged");
    }
}

// An object store answers 403 (or 410) for a key it does not have: for the
// metadata, that is a file the server does not have, as a 404 is.
TEST_F(SignedMetadataTest, ObjectStoreRefusalsCountAsMissingFiles) {
    for (const int status : {403, 410}) {
        SCOPED_TRACE(status);
        // Needed for the second status: a launcher that remembers root 2 from the first pass would
        // no longer accept the single signature served below.
        emptyInstallDir();
        for (const char* path : {"/patch/root/2.json", "/patch/timestamp.json"})
            server.serve(path, TestResponse::text("<Error>AccessDenied</Error>", status));
        const ReleaseBuilder v5 = releaseOf(5);
        publish(v5);
        server.serve("/patch/version.json.sig", TestResponse::text(signWithKey(builtIn(), v5.manifestText())));
        EXPECT_EQ(lastTwo(runWithKey()), installed());

        serveRoot2();
        // Here the refusal ends the search for newer roots: root 2 remains the current one and
        // release 6 installs under it.
        server.serve("/patch/root/3.json", TestResponse::text("denied", status));
        serveRelease(releaseOf(6), {});
        EXPECT_EQ(lastTwo(runWithKey()), installed());
        expectInstalled(6);
    }
}

// What keeps working: a built-in key and today's single signature; the
// built-in key signing metadata of its own (root 1, every role); the trusted
// root kept in the launcher's file between starts.
TEST_F(SignedMetadataTest, TheBuiltInKeyAloneKeepsEitherForm) {
    const ReleaseBuilder v5 = releaseOf(5);
    publish(v5);
    server.serve("/patch/version.json.sig", TestResponse::text(signWithKey(builtIn(), v5.manifestText())));
    EXPECT_EQ(lastTwo(runWithKey()), installed());
    expectInstalled(5);
    // Even when the single signature is used, the launcher first asks once whether a root 2
    // exists.
    EXPECT_EQ(requestsFor("/patch/root/2.json"), 1u);
    EXPECT_FALSE(fs::exists(dir() / kTrustMemoryName));  // nothing learnt

    // No root 2 is served, so the built-in key holds every role by itself and one signature by it
    // is enough for the timestamp and for the release.
    serveRelease(releaseOf(6),
                 {.timestampVersion = 1, .releaseSigners = {&builtIn()}, .timestampSigners = {&builtIn()}});
    EXPECT_EQ(lastTwo(runWithKey()), installed());
    expectInstalled(6);
    // Having taken a timestamp, the launcher does not go back to the single signature.
    const ReleaseBuilder v7 = releaseOf(7);
    // Version 7 is newer and its single signature is good, so neither age nor signature explains
    // the refusal; only the timestamp accepted for release 6 does.
    publish(v7);
    server.serve("/patch/timestamp.json", TestResponse::text("not found", 404));
    server.serve("/patch/version.json.sig", TestResponse::text(signWithKey(builtIn(), v7.manifestText())));
    EXPECT_EQ(runWithKey(), refused("timestamp.json absent du serveur"));
    expectInstalled(6);
}
#endif

}  // namespace
