/*
 * Downloads one file over an HttpSession into a ".part" file beside the destination, hashing the
 * bytes as they are written, and moves it into place only after the body has ended well. Both
 * public methods lead into download(), which opens the GET, has streamBody() copy and hash the
 * body, closes the part file, compares the digest if one was given and then renames or copies.
 * Until the move begins, an existing destination is left as it was. Each failure after the part
 * file is opened removes that file again.
 */
#include <cerrno>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <system_error>

#include "core/file_link.h"
#include "core/new_file.h"
#include "core/sha256.h"
#include "core/text.h"
#include "net/debug_log.h"
#include "net/http_session.h"
#include "net/locked_file.h"

namespace {

// Upper bound for one read of the body; HttpResponse::readBody lowers it further when the rate
// limit asks for smaller chunks.
constexpr std::size_t kReadBuffer = 65536;

// Closes the file on early exits, where the result of fclose no longer matters. The normal path
// goes through closePart(), which does check it. unique_ptr runs this for a non-null pointer only.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Path text for the log. A name pathToNarrow() throws on falls back to path.string(), so that the
// conversion error does not end the download.
std::string narrowForLog(const std::filesystem::path& path) {
    try {
        return pathToNarrow(path);
    } catch (const std::exception&) {
        return path.string();
    }
}

// Writes "step subject" and then the detail as given, so a detail has to bring its own leading
// space, as " err=28" does.
void logStep(const std::filesystem::path& log, const char* step, std::string_view subject,
             const std::string& detail) {
    std::string line = step;
    line += ' ';
    line += subject;
    line += detail;
    appendDebugLog(log, line);
}

// Closes the part file and reports whether everything written reached it.
bool closePart(FilePtr& part, int& error) {
    // stdio buffers writes, so a full disk may show up only at this flush, after every fwrite has
    // reported success.
    const bool flushed = std::fflush(part.get()) == 0;
    if (!flushed) error = errno;
    // release() comes first because fclose ends the stream even when it fails; the deleter must
    // not close it a second time. If the flush failed, its errno is the one kept.
    const bool closed = std::fclose(part.release()) == 0;
    if (flushed && !closed) error = errno;
    return flushed && closed;
}

// Copies the body into the part file and the hash, chunk by chunk. False, after
// logging why, when the body broke off or the part file refused a write.
bool streamBody(const std::filesystem::path& log, HttpResponse& response, std::string_view path,
                const std::filesystem::path& partPath, std::FILE* part, Sha256Hasher& hasher,
                Sha256Hasher::HashHandle hash, const HttpSession::ProgressCallback& onProgress,
                std::uint64_t sizeLimit) {
    int writeError = 0;
    bool tooLong = false;
    std::uint64_t received = 0;
    const BodyRead read = response.readBody(
        [&](const char* data, std::size_t size) {
            // Subtracting keeps the test free of overflow, as received never exceeds sizeLimit.
            // With a limit of 100 and 90 received, a chunk of 20 is refused because 20 > 10, and
            // the 90 bytes already written go away with the part file.
            if (size > sizeLimit - received) {
                tooLong = true;  // longer than the file can be: not a byte more is taken
                return false;
            }
            received += size;
            hasher.hashData(hash, data, size);
            if (std::fwrite(data, 1, size, part) != size) {
                // errno is read at once, before another call can change it.
                writeError = errno;
                return false;
            }
            if (onProgress) onProgress(size);
            return true;
        },
        HttpResponse::kNoLimit, kReadBuffer);
    // Checked before the switch: a refusal for length also ends as SinkRefused and would otherwise
    // be logged as a write error.
    if (tooLong) {
        logStep(log, "SizeLimit", path, " limit=" + std::to_string(sizeLimit));
        return false;
    }
    switch (read.end) {
    case BodyRead::End::Complete:
    case BodyRead::End::LimitReached: return true;
    case BodyRead::End::QueryFailed:
        logStep(log, "QueryDataAvailable", path, " err=" + std::to_string(read.error));
        return false;
    case BodyRead::End::ReadFailed:
        logStep(log, "ReadData", path, " err=" + std::to_string(read.error));
        return false;
    case BodyRead::End::Stopped:
        logStep(log, "Stopped", path, "");
        return false;
    // With the length case gone, only a short fwrite is left as the sink's reason to refuse.
    case BodyRead::End::SinkRefused: break;
    }
    // A short write (a full disk) leaves a truncated file: never move it into place.
    logStep(log, "WriteFile", narrowForLog(partPath), " err=" + std::to_string(writeError));
    return false;
}

}  // namespace

bool HttpSession::downloadToFile(std::string_view path, const std::filesystem::path& destination,
                                 std::string& sha256, const ProgressCallback& onProgress,
                                 std::uint64_t sizeLimit) const {
    // A null digest means there is nothing to compare, so WrongDigest cannot come back here; the
    // caller gets the digest through sha256 instead.
    return download(path, destination, sha256, nullptr, onProgress, sizeLimit) == VerifiedDownload::Placed;
}

HttpSession::VerifiedDownload HttpSession::downloadVerifiedToFile(std::string_view path,
                                                                  const std::filesystem::path& destination,
                                                                  std::string_view expectedSha256,
                                                                  const ProgressCallback& onProgress,
                                                                  std::uint64_t sizeLimit) const {
    std::string sha256;
    // The digest stays in a local, since the caller only learns whether it matched. The comparison
    // is character by character, so the expected text needs the same letter case as finishHex()
    // produces.
    return download(path, destination, sha256, &expectedSha256, onProgress, sizeLimit);
}

HttpSession::VerifiedDownload HttpSession::download(std::string_view path, const std::filesystem::path& destination,
                                                    std::string& sha256, const std::string_view* expectedSha256,
                                                    const ProgressCallback& onProgress,
                                                    std::uint64_t sizeLimit) const {
    constexpr VerifiedDownload kFailed = VerifiedDownload::Failed;
    std::unique_ptr<HttpResponse> response = openGet(path);
    if (!response) {
        logStep(options_.debugLogPath, "OpenGet-null", path, "");
        return kFailed;
    }

    std::filesystem::path partPath = destination;
    // The suffix is appended to the whole name: "data.pak" becomes "data.pak.part". Staying in the
    // same directory lets the final step be a plain rename.
    partPath += ".part";
    std::error_code mkdirError;
    if (destination.has_parent_path()) {
        // A failure is not acted on here. If the directory really is missing, opening the part
        // file fails and the message is logged there.
        std::filesystem::create_directories(destination.parent_path(), mkdirError);
    }

    FilePtr part(openNewFile(partPath));
    if (!part) {
        logStep(options_.debugLogPath, "ofstream", narrowForLog(partPath),
                " mkdir_ec=" + mkdirError.message());
        return kFailed;
    }

    std::unique_ptr<Sha256Hasher> hasher;
    Sha256Hasher::HashHandle hash = nullptr;
    try {
        hasher = std::make_unique<Sha256Hasher>();
        hash = hasher->beginHash();
    } catch (const std::exception&) {
        // Without a hash the caller could never verify the file: give up cleanly.
        part.reset();
        std::error_code ignored;
        std::filesystem::remove(partPath, ignored);
        return kFailed;
    }

    bool good = true;
    try {
        good = streamBody(options_.debugLogPath, *response, path, partPath, part.get(), *hasher, hash,
                          onProgress, sizeLimit);
    } catch (const std::exception&) {
        good = false;  // the hash provider failed: these bytes could never be verified
    }

    int closeError = 0;
    // closePart() stands first in the condition so that it runs for a failed body too; the file
    // has to be closed before it is removed or renamed. Its error is logged only if nothing went
    // wrong earlier.
    if (!closePart(part, closeError) && good) {
        logStep(options_.debugLogPath, "WriteFile", narrowForLog(partPath),
                " err=" + std::to_string(closeError));
        good = false;
    }
    // Ends the request now, so its connection can serve another one while the file is hashed to
    // the end and moved.
    response->close();
    try {
        // Also runs after a failed body, so the handle from beginHash() is still finished before
        // the hasher goes.
        sha256 = hasher->finishHex(hash);
    } catch (const std::exception&) {
        good = false;
    }
    hasher.reset();

    std::error_code ec;
    if (!good) {
        std::filesystem::remove(partPath, ec);
        return kFailed;
    }
    if (expectedSha256 && sha256 != *expectedSha256) {
        // Complete but not the file announced: what is on disk stays.
        std::filesystem::remove(partPath, ec);
        return VerifiedDownload::WrongDigest;
    }

    // Comes after the digest check, so a bad download never disturbs the file in use, and before
    // the rename, which needs the name free.
    moveAsideIfLocked(destination, options_.fileInUseProbe);

    std::filesystem::rename(partPath, destination, ec);
    if (!ec) return VerifiedDownload::Placed;

    std::error_code copyError;
    // The copy would write through a link at the destination: the link goes first.
    if (isFileLink(destination)) std::filesystem::remove(destination, copyError);
    // Second way in when the rename fails. The part file is removed whether or not the copy
    // worked, so the next attempt starts afresh.
    std::filesystem::copy_file(partPath, destination, std::filesystem::copy_options::overwrite_existing,
                               copyError);
    std::filesystem::remove(partPath, ec);
    if (!copyError) return VerifiedDownload::Placed;
    logStep(options_.debugLogPath, "rename+copy", narrowForLog(destination), " : " + copyError.message());
    return kFailed;
}
