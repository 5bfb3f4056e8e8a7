#include "update/download/part_file_download.h"

#include <cerrno>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "core/file_link.h"
#include "core/new_file.h"
#include "core/sha256.h"
#include "core/text.h"
#include "net/debug_log.h"
#include "net/http_backend.h"
#include "update/download/content_range.h"
#include "update/download/hash_pipeline.h"

namespace {

constexpr std::size_t kReadBuffer = 65536;
constexpr std::uint64_t kPipelinedSize = 64u << 20;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

std::string narrowForLog(const std::filesystem::path& path) {
    try {
        return pathToNarrow(path);
    } catch (const std::exception&) {
        return wideToUtf8(pathToWide(path));
    }
}

void logStep(const std::filesystem::path& log, const char* step, std::string_view subject, const std::string& detail) {
    std::string line = step;
    line += ' ';
    line += subject;
    line += detail;
    appendDebugLog(log, line);
}

using Cause = TransferFailure::Cause;

TransferFailure failureOf(Cause cause, const std::filesystem::path& folder = {}) {
    return TransferFailure{cause, 0, folder};
}

// A file that could not be created or written: the disk was full (or the
// file passed what the file system can hold), the folder refuses the player
// (its rights, a read-only or protected folder), another program holds the
// file, or something else went wrong there.
TransferFailure writeFailure(int error, const std::filesystem::path& folder) {
    switch (error) {
    case ENOSPC:
    case EFBIG:
#ifdef EDQUOT
    case EDQUOT:
#endif
        return failureOf(Cause::DiskFull, folder);
    case EACCES:
    case EPERM:
    case EROFS: return failureOf(Cause::WriteRefused, folder);
    case EBUSY:
    case ETXTBSY: return failureOf(Cause::FileInUse, folder);
    default: return failureOf(Cause::NotWritable, folder);
    }
}

// A folder that could not be made: refused as a file would be, or in the way
// of something else (a file at its name).
TransferFailure folderFailure(const std::error_code& error, const std::filesystem::path& folder) {
    if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted ||
        error == std::errc::read_only_file_system)
        return failureOf(Cause::WriteRefused, folder);
    return failureOf(Cause::NotWritable, folder);
}

// Closes the part file and reports whether everything written reached it.
bool closePart(FilePtr& part, int& error) {
    const bool flushed = std::fflush(part.get()) == 0;
    if (!flushed) error = errno;
    const bool closed = std::fclose(part.release()) == 0;
    if (flushed && !closed) error = errno;
    return flushed && closed;
}

// Copies the body into the part file and the hash, chunk by chunk, after the
// `already` bytes the part holds. On a failure it logs why and tells the cause.
TransferFailure streamBody(const std::filesystem::path& log, HttpResponse& response, std::string_view path,
                           const std::filesystem::path& partPath, std::FILE* part, Sha256Hasher& hasher,
                           Sha256Hasher::HashHandle hash, const PartFileDownload::ProgressCallback& onProgress,
                           std::uint64_t sizeLimit, std::uint64_t already) {
    int writeError = 0;
    bool tooLong = false;
    std::uint64_t received = already;
    // A large file is hashed on a thread of its own while its bytes are
    // written, where the cores leave room for one.
    const bool large = sizeLimit != PartFileDownload::kNoSizeLimit && sizeLimit >= kPipelinedSize;
    std::optional<HashPipelineSlot> slot;
    std::optional<HashPipeline> pipeline;
    if (large && slot.emplace().taken()) pipeline.emplace(hasher, hash);
    const BodyRead read = response.readBody(
        [&](const char* data, std::size_t size) {
            if (size > sizeLimit - received) {
                tooLong = true;  // longer than the file can be: not a byte more is taken
                return false;
            }
            received += size;
            if (pipeline)
                pipeline->feed(data, size);
            else
                hasher.hashData(hash, data, size);
            if (std::fwrite(data, 1, size, part) != size) {
                writeError = errno;
                return false;
            }
            if (onProgress) onProgress(size);
            return true;
        },
        HttpResponse::kNoLimit, kReadBuffer);
    if (pipeline) pipeline->finish();  // the hash is complete before it is read
    if (tooLong) {
        logStep(log, "SizeLimit", path, " limit=" + std::to_string(sizeLimit));
        return failureOf(Cause::WrongContent);
    }
    switch (read.end) {
    case BodyRead::End::Complete:
    case BodyRead::End::LimitReached: return {};
    case BodyRead::End::QueryFailed:
        logStep(log, "QueryDataAvailable", path, " err=" + std::to_string(read.error));
        return failureOf(httpErrorIsTimeout(read.error) ? Cause::Silent : Cause::Interrupted);
    case BodyRead::End::ReadFailed:
        logStep(log, "ReadData", path, " err=" + std::to_string(read.error));
        return failureOf(httpErrorIsTimeout(read.error) ? Cause::Silent : Cause::Interrupted);
    case BodyRead::End::Stopped: logStep(log, "Stopped", path, ""); return failureOf(Cause::Stopped);
    case BodyRead::End::SinkRefused: break;
    }
    // A short write (a full disk) leaves a truncated file: never move it into place.
    logStep(log, "WriteFile", narrowForLog(partPath), " err=" + std::to_string(writeError));
    return writeFailure(writeError, partPath.parent_path());
}

// The size of a part file an earlier attempt left that can be continued; 0
// when there is none. One that cannot be (a link, not a plain file, longer
// than the file) is removed.
std::uint64_t resumableSize(const std::filesystem::path& partPath, std::uint64_t fileSize) {
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::symlink_status(partPath, ec);
    if (ec || !std::filesystem::exists(status)) return 0;
    if (std::filesystem::is_regular_file(status) && std::filesystem::hard_link_count(partPath, ec) == 1 && !ec) {
        const std::uintmax_t size = std::filesystem::file_size(partPath, ec);
        if (!ec && size <= fileSize) return size;
    }
    std::filesystem::remove(partPath, ec);
    return 0;
}

// Feeds the first `size` bytes of the part file to the hash; the file is then
// positioned after them, ready to be written.
bool hashKeptBytes(std::FILE* part, std::uint64_t size, Sha256Hasher& hasher, Sha256Hasher::HashHandle hash) {
    std::unique_ptr<char[]> buffer(new char[kReadBuffer]);
    while (size > 0) {
        const std::size_t wanted = size < kReadBuffer ? static_cast<std::size_t>(size) : kReadBuffer;
        const std::size_t got = std::fread(buffer.get(), 1, wanted, part);
        if (got != wanted) return false;
        hasher.hashData(hash, buffer.get(), got);
        size -= got;
    }
    // Switching from reading to writing needs a positioning call.
    return std::fseek(part, 0, SEEK_CUR) == 0;
}

// Whether the first `size` bytes of the part file have the digest `expected`.
bool partHasDigest(const std::filesystem::path& partPath, std::uint64_t size, std::string_view expected) {
    try {
        FilePtr part(openFileToContinue(partPath));
        if (!part) return false;
        Sha256Hasher hasher;
        Sha256Hasher::HashHandle hash = hasher.beginHash();
        const bool read = hashKeptBytes(part.get(), size, hasher, hash);
        return hasher.finishHex(hash) == expected && read;
    } catch (const std::exception&) {
        return false;
    }
}

std::filesystem::path partPathOf(const std::filesystem::path& destination) {
    std::filesystem::path part = destination;
    part += ".part";
    return part;
}

// The folder a file is written into, as a failure names it.
std::filesystem::path folderOf(const std::filesystem::path& destination) {
    return destination.has_parent_path() ? destination.parent_path() : destination;
}

void removeQuietly(const std::filesystem::path& file) {
    std::error_code ec;
    std::filesystem::remove(file, ec);
}

}  // namespace

PartFileDownload::PartFileDownload(const HttpSession& session, FileInUseProbe probe)
    : session_(session),
      probe_(std::move(probe)) {}

bool PartFileDownload::downloadToFile(std::string_view path, const std::filesystem::path& destination,
                                      std::string& sha256, const ProgressCallback& onProgress,
                                      std::uint64_t sizeLimit) const {
    const std::filesystem::path partPath = partPathOf(destination);
    std::uint64_t kept = 0;  // nothing is continued: the whole body comes
    TransferFailure why;
    std::unique_ptr<HttpResponse> response = openFrom(path, partPath, kept, sizeLimit, why);
    if (!response) return false;
    const TransferFailure received =
        receive(*response, path, partPath, destination, kept, OnBreak::RemovePart, onProgress, sizeLimit, sha256);
    return received.cause == Cause::None && place(partPath, destination, {}).result == Result::Placed;
}

PartFileDownload::Outcome PartFileDownload::downloadVerifiedToFile(std::string_view path,
                                                                   const std::filesystem::path& destination,
                                                                   std::string_view expectedSha256,
                                                                   const ProgressCallback& onProgress,
                                                                   std::uint64_t sizeLimit) const {
    Outcome outcome;
    const auto failed = [&](TransferFailure failure) {
        outcome.result = Result::Failed;
        outcome.failure = std::move(failure);
        return outcome;
    };
    const std::filesystem::path partPath = partPathOf(destination);

    // Only a file of known size is continued: its digest judges the kept
    // bytes with the new ones.
    const bool resumable = sizeLimit != kNoSizeLimit;
    std::uint64_t kept = resumable ? resumableSize(partPath, sizeLimit) : 0;
    if (kept > 0 && kept == sizeLimit) {
        // Every byte arrived before (the body broke after its last byte, or the
        // launcher ended before the move): the digest alone decides.
        if (partHasDigest(partPath, kept, expectedSha256)) {
            if (onProgress) onProgress(kept);
            outcome.resumedFrom = kept;
            return place(partPath, destination, outcome);
        }
        removeQuietly(partPath);
        kept = 0;
    }

    TransferFailure why;
    std::unique_ptr<HttpResponse> response = openFrom(path, partPath, kept, sizeLimit, why);
    if (!response) return failed(why);  // a part file is kept for the next attempt
    outcome.resumedFrom = kept;

    std::string sha256;
    const TransferFailure received =
        receive(*response, path, partPath, destination, kept, resumable ? OnBreak::KeepPart : OnBreak::RemovePart,
                onProgress, sizeLimit, sha256);
    if (received.cause != Cause::None) return failed(received);
    if (sha256 != expectedSha256) {
        // Complete but not the file announced: what is on disk stays.
        removeQuietly(partPath);
        outcome.result = Result::WrongDigest;
        outcome.failure = failureOf(Cause::WrongContent);
        return outcome;
    }
    return place(partPath, destination, outcome);
}

std::unique_ptr<HttpResponse> PartFileDownload::openFrom(std::string_view path, const std::filesystem::path& partPath,
                                                         std::uint64_t& kept, std::uint64_t size,
                                                         TransferFailure& why) const {
    for (;;) {
        std::unique_ptr<HttpResponse> response =
            kept > 0 ? session_.openGetFrom(path, kept, &why) : session_.openGet(path, &why);
        if (!response && kept > 0 && why.cause == Cause::Status && why.status == 416) {
            // The server has no such range: what is kept is not the start of its file.
            removeQuietly(partPath);
            kept = 0;
            continue;
        }
        if (!response) {
            logStep(session_.debugLogPath(), "OpenGet-null", path, "");
            return nullptr;
        }
        if (kept > 0 && response->status() == 200) {
            kept = 0;  // the range was ignored: the whole body comes, the part starts over
        } else if (kept > 0 && !contentRangeContinues(response->contentRange(), kept, size)) {
            logStep(session_.debugLogPath(), "ContentRange", path, " " + response->contentRange());
            response.reset();
            removeQuietly(partPath);
            kept = 0;
            continue;
        }
        return response;
    }
}

TransferFailure PartFileDownload::receive(HttpResponse& response, std::string_view path,
                                          const std::filesystem::path& partPath,
                                          const std::filesystem::path& destination, std::uint64_t kept, OnBreak onBreak,
                                          const ProgressCallback& onProgress, std::uint64_t sizeLimit,
                                          std::string& sha256) const {
    const std::filesystem::path& log = session_.debugLogPath();
    const std::filesystem::path folder = folderOf(destination);
    // The folders are made when the part cannot be created without them: most
    // files of an install go into a folder that is already there.
    std::error_code mkdirError;
    FilePtr part(kept > 0 ? openFileToContinue(partPath) : openNewFile(partPath));
    if (!part && kept == 0 && destination.has_parent_path()) {
        std::filesystem::create_directories(destination.parent_path(), mkdirError);
        part.reset(openNewFile(partPath));
    }
    if (!part) {
        const int openError = errno;
        logStep(log, "ofstream", narrowForLog(partPath), " mkdir_ec=" + mkdirError.message());
        if (kept > 0) removeQuietly(partPath);
        return mkdirError ? folderFailure(mkdirError, folder) : writeFailure(openError, folder);
    }

    std::unique_ptr<Sha256Hasher> hasher;
    Sha256Hasher::HashHandle hash = nullptr;
    try {
        hasher = std::make_unique<Sha256Hasher>();
        hash = hasher->beginHash();
    } catch (const std::exception&) {
        // Without a hash the caller could never verify the file: give up cleanly.
        part.reset();
        if (kept == 0) removeQuietly(partPath);
        return failureOf(Cause::Interrupted);
    }

    TransferFailure streamed;
    try {
        if (kept > 0 && !hashKeptBytes(part.get(), kept, *hasher, hash)) {
            logStep(log, "ReadPart", narrowForLog(partPath), "");
            streamed = failureOf(Cause::WrongContent);  // the kept bytes are not what they were
        } else {
            if (kept > 0 && onProgress) onProgress(kept);
            streamed =
                streamBody(log, response, path, partPath, part.get(), *hasher, hash, onProgress, sizeLimit, kept);
        }
    } catch (const std::exception&) {
        streamed = failureOf(Cause::Interrupted);  // the hash provider failed: these bytes could never be verified
    }

    int closeError = 0;
    if (!closePart(part, closeError) && streamed.cause == Cause::None) {
        logStep(log, "WriteFile", narrowForLog(partPath), " err=" + std::to_string(closeError));
        streamed = writeFailure(closeError, folder);
    }
    response.close();
    try {
        sha256 = hasher->finishHex(hash);
    } catch (const std::exception&) {
        if (streamed.cause == Cause::None) streamed = failureOf(Cause::Interrupted);
    }
    hasher.reset();

    if (streamed.cause != Cause::None) {
        // The bytes that arrived are good ones: a file that can be checked
        // goes on from them next time. Anything else starts over.
        const bool keep =
            onBreak == OnBreak::KeepPart && (streamed.cause == Cause::Interrupted || streamed.cause == Cause::Silent ||
                                             streamed.cause == Cause::Stopped || streamed.cause == Cause::DiskFull);
        if (!keep) removeQuietly(partPath);
    }
    return streamed;
}

// Moves the verified part file into place (a locked target is moved aside
// first; where the move fails, the part is copied over the target).
PartFileDownload::Outcome PartFileDownload::place(const std::filesystem::path& partPath,
                                                  const std::filesystem::path& destination, Outcome outcome) const {
    moveAsideIfLocked(destination, probe_);

    std::error_code ec;
    std::filesystem::rename(partPath, destination, ec);
    if (!ec) {
        outcome.result = Result::Placed;
        return outcome;
    }

    std::error_code copyError;
    // The copy would write through a link at the destination: the link goes first.
    if (isFileLink(destination)) std::filesystem::remove(destination, copyError);
    std::filesystem::copy_file(partPath, destination, std::filesystem::copy_options::overwrite_existing, copyError);
    std::filesystem::remove(partPath, ec);
    if (!copyError) {
        outcome.result = Result::Placed;
        return outcome;
    }
    logStep(session_.debugLogPath(), "rename+copy", narrowForLog(destination), " : " + copyError.message());
    const std::filesystem::path folder = folderOf(destination);
    outcome.result = Result::Failed;
    // A destination still held open is what blocked both; else the copy's error says why.
    if (fileHoldOf(destination) == FileHold::InUse)
        outcome.failure = failureOf(Cause::FileInUse, folder);
    else if (copyError == std::errc::no_space_on_device)
        outcome.failure = failureOf(Cause::DiskFull, folder);
    else
        outcome.failure = folderFailure(copyError, folder);
    return outcome;
}
