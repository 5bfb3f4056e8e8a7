#pragma once
// A response body written into the install folder. The body goes into a
// ".part" sibling of the destination, hashed on the way, and takes the
// destination's place only when it arrived completely (a destination in use is
// moved aside to ".old" first). The part file and the destination are replaced
// as themselves, never followed as links. A checked file of known size
// continues the part file an earlier attempt left.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "net/http_session.h"
#include "update/download/locked_file.h"

class PartFileDownload {
public:
    // Called once per received chunk with the chunk's size (not a running total).
    using ProgressCallback = std::function<void(std::uint64_t)>;
    static constexpr std::uint64_t kNoSizeLimit = ~std::uint64_t{0};

    enum class Result { Placed, Failed, WrongDigest };
    struct Outcome {
        Result result = Result::Failed;
        TransferFailure failure;        // why, when not Placed
        std::uint64_t resumedFrom = 0;  // bytes of an earlier part file that were kept
    };

    // Requests go through `session`, whose debug log gets the failures.
    // `probe` decides whether a destination must be moved aside before it is
    // replaced; empty takes the platform's.
    explicit PartFileDownload(const HttpSession& session, FileInUseProbe probe = {});

    // The body of `path` into `destination`. `sha256` receives the digest text
    // of the bytes received whenever the part file could be opened. True when
    // the destination now holds the body. A body longer than `sizeLimit` fails
    // as soon as it passes it. No part file is left behind.
    bool downloadToFile(std::string_view path, const std::filesystem::path& destination, std::string& sha256,
                        const ProgressCallback& onProgress = {}, std::uint64_t sizeLimit = kNoSizeLimit) const;

    // The same, except that the body takes the destination's place only when
    // its digest text equals `expectedSha256` byte for byte: until then it is
    // a file beside the destination, and a body with another digest is removed
    // without touching the destination (WrongDigest).
    // With a `sizeLimit` (the file's size) the part file of an interrupted
    // attempt is kept, and the next call asks only for the rest of the body:
    // the bytes kept are hashed and counted as progress first. A part longer
    // than the file, one that is not a plain file, and a resumed body with the
    // wrong digest are removed; a server that ignores the range sends the
    // whole body, and one that answers another range is asked for it whole.
    Outcome downloadVerifiedToFile(std::string_view path, const std::filesystem::path& destination,
                                   std::string_view expectedSha256, const ProgressCallback& onProgress = {},
                                   std::uint64_t sizeLimit = kNoSizeLimit) const;

    // Moves a complete, checked file at `partPath` to `destination`, as a
    // verified download is placed (a destination in use moved aside first).
    Outcome placeFile(const std::filesystem::path& partPath, const std::filesystem::path& destination) const {
        return place(partPath, destination, {});
    }

private:
    // What becomes of the part file when the body breaks off.
    enum class OnBreak { RemovePart, KeepPart };

    // The open response for the body from byte `kept` on; `kept` drops to 0
    // (and the part file goes) when the server cannot continue it.
    std::unique_ptr<HttpResponse> openFrom(std::string_view path, const std::filesystem::path& partPath,
                                           std::uint64_t& kept, std::uint64_t size, TransferFailure& why) const;
    // Writes the body into the part file after its `kept` bytes, hashing both;
    // `sha256` receives the digest once the part file was opened.
    TransferFailure receive(HttpResponse& response, std::string_view path, const std::filesystem::path& partPath,
                            const std::filesystem::path& destination, std::uint64_t kept, OnBreak onBreak,
                            const ProgressCallback& onProgress, std::uint64_t sizeLimit, std::string& sha256) const;
    // Moves a complete part file to `destination`; `outcome` as far as it is known.
    Outcome place(const std::filesystem::path& partPath, const std::filesystem::path& destination,
                  Outcome outcome) const;

    const HttpSession& session_;
    FileInUseProbe probe_;
};
