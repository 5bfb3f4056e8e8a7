/*
 * Turns a smaller published form into the listed file in three stages: get the object beside the
 * destination, decode it through memory maps into the part file, then move that part over the
 * destination. fetchInForm sets the order and does the clean-up, while rebuild only reports
 * success or a cause, whose text also decides whether the object survives. Two digests guard the
 * result: the form's on the object, the entry's on the rebuilt bytes.
 */
#include "update/delta/form_download.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <span>
#include <system_error>

#include "core/mapped_file.h"
#include "core/sha256.h"
#include "net/http_session.h"
#include "net/server_manifest.h"
#include "update/delta/fetch_form.h"
#include "update/delta/zstd_decode.h"
#include "update/download/failure_text.h"
#include "update/download/part_file_download.h"
#include "update/download/verified_download.h"
#include "update/steps/progress_tracker.h"

namespace fs = std::filesystem;

namespace {

fs::path withSuffix(const fs::path& file, const std::string& suffix) {
    fs::path result = file;
    result += suffix;
    return result;
}

void removeQuietly(const fs::path& file) {
    std::error_code ec;
    fs::remove(file, ec);
}

std::string digestOf(std::span<const unsigned char> bytes) {
    Sha256Hasher hasher;
    Sha256Hasher::HashHandle hash = hasher.beginHash();
    // Fed in pieces: the hash's length counter takes a size_t, and a piece
    // keeps the pages it touches few at a time.
    constexpr std::size_t kPiece = std::size_t{1} << 24;
    // A 40 MiB file goes in as 16, 16 and 8 MiB; an empty one skips the loop and gets the digest
    // of no bytes.
    for (std::size_t at = 0; at < bytes.size(); at += kPiece)
        hasher.hashData(hash, bytes.data() + at, std::min(kPiece, bytes.size() - at));
    return hasher.finishHex(hash);
}

// An object a run cut short after its download (during the decode) that is
// whole and right: used again rather than downloaded again.
bool objectAlreadyHere(const fs::path& object, const FileForm& form) {
    std::error_code ec;
    // The link's own status is asked, so a symbolic link under this name is refused. The size
    // comes first because it spares hashing an object that cannot match.
    if (!fs::is_regular_file(fs::symlink_status(object, ec)) || fs::file_size(object, ec) != form.size || ec)
        return false;
    MappedFile mapped;
    if (!mapped.openToRead(object)) return false;
    return digestOf({mapped.data(), static_cast<std::size_t>(mapped.size())}) == form.sha256;
}

std::string decodeCause(const DecodeResult& result) {
    switch (result.end) {
    case DecodeEnd::Done: return {};
    case DecodeEnd::Damaged: return "damaged frame: " + result.detail;
    case DecodeEnd::WrongSize: return "wrong size: " + result.detail;
    // fetchInForm compares the cause with this exact word to keep the object; the two must change
    // together.
    case DecodeEnd::Stopped: return "stopped";
    }
    return "decode failed";
}

// Rebuilds the file into `part` from the object (and the base, for a patch).
// Every mapping is closed when it returns, the base's first of all, so that
// on Windows the file can then be replaced.
bool rebuild(const FileEntry& entry, const FileForm& form, const fs::path& object, const fs::path& base,
             const fs::path& part, const HttpSession& session, std::string& cause) {
    MappedFile frame;
    if (!frame.openToRead(object)) {
        cause = "downloaded form unreadable";
        return false;
    }
    MappedFile prefix;
    // Only a patch needs the base. For a compressed form the mapping stays unopened and is passed
    // on as the empty prefix.
    if (form.kind == FileForm::Kind::Patch && !prefix.openToRead(base)) {
        cause = prefix.failure() == MappedFile::Failure::Missing ? "base file missing" : "base file unreadable";
        return false;
    }
    // Where size_t has 32 bits, a larger size would be cut by the casts below.
    if (entry.size > SIZE_MAX) {
        cause = "file too large for this system";
        return false;
    }
    MappedFile out;
    // The output is made at the listed size, so a frame holding more or fewer bytes ends as
    // WrongSize.
    if (!out.createToWrite(part, entry.size)) {
        cause = out.failure() == MappedFile::Failure::DiskFull ? "disk full" : "part file not writable";
        return false;
    }
    const DecodeResult decoded = decodeZstdFrame({frame.data(), static_cast<std::size_t>(frame.size())},
                                                 {prefix.data(), static_cast<std::size_t>(prefix.size())},
                                                 {out.writableData(), static_cast<std::size_t>(out.size())},
                                                 [&] { return session.stopRequested(); });
    prefix.close();
    frame.close();
    if (decoded.end != DecodeEnd::Done) {
        cause = decodeCause(decoded);
        return false;
    }
    // Read back through the mapping, hence before it closes. A frame can decode without error
    // against a base that has changed and still give other bytes; this digest catches that.
    const std::string digest = digestOf({out.data(), static_cast<std::size_t>(out.size())});
    out.close();
    if (digest != entry.sha256) {
        cause = "rebuilt file has digest " + digest;
        return false;
    }
    return true;
}

}  // namespace

bool fetchInForm(const StepContext& context, const FileEntry& entry, const FileForm& form, const fs::path& destination,
                 ProgressTracker& tracker, std::string& cause) {
    const fs::path object = withSuffix(destination, formObjectSuffix(form));
    const fs::path part = withSuffix(destination, ".part");
    if (objectAlreadyHere(object, form)) {
        // No transfer will count these bytes, so they are credited here to keep the progress in
        // step.
        tracker.addBytes(form.size);
    } else {
        TransferFailure failure;
        if (!fetchVerified(context.servers, "/patch/" + form.url, object, form.sha256, form.size, tracker,
                           context.clock, failure, retryLine(context.events, entry.path), true)) {
            cause = "download failed: " + failureText(failure);
            return false;
        }
    }
    bool rebuilt = false;
    try {
        // The destination is also the patch's base, which is why the output goes to a separate
        // part file.
        rebuilt = rebuild(entry, form, object, destination, part, context.session, cause);
    } catch (const std::exception& error) {
        // `rebuilt` is still false here, so an exception goes through the same clean-up as an
        // ordinary failure.
        cause = std::string("rebuild failed: ") + error.what();
    }
    // A stopped decode keeps the object, which the next run uses again.
    if (!(rebuilt || cause == "stopped")) removeQuietly(object);
    // A partial output goes even after a stop: decoding restarts from the beginning of the object.
    if (!rebuilt) {
        removeQuietly(part);
        return false;
    }
    // From here the part file alone holds the result; if placing it fails, the next attempt
    // downloads the form again.
    removeQuietly(object);
    const PartFileDownload placing(context.session);
    if (placing.placeFile(part, destination).result != PartFileDownload::Result::Placed) {
        removeQuietly(part);
        cause = "rebuilt file could not be placed";
        return false;
    }
    return true;
}
