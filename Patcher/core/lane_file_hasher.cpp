#include "core/lane_file_hasher.h"

#include <memory>

#include "core/file_reader.h"

namespace {

constexpr std::size_t kPageSize = 4096;
// All the lanes' pieces together stay within a core's second-level cache, so
// that the bytes copied from the page cache are still there when hashed.
constexpr std::size_t kPiecesTogether = 512 * 1024;
// The padded end needs room past a piece, and each buffer starts on a page (a
// buffer a few bytes into a page slows the kernel's copy by 4 KiB aliasing).
constexpr std::size_t kEndPage = kPageSize;

// One lane's piece, whole pages (so whole blocks, and every buffer on a page
// boundary) whatever the lane count.
std::size_t pieceSize(std::size_t lanes) { return kPiecesTogether / lanes / kPageSize * kPageSize; }

}  // namespace

struct LaneFileHasher::Lane {
    Job job;
    FileReader file;
    unsigned char* buffer = nullptr;
    std::uint64_t total = 0;  // bytes read from the file so far
    std::size_t at = 0;       // first byte of the buffer not yet hashed
    std::size_t length = 0;   // bytes in the buffer, whole blocks
    bool busy = false;
    bool ended = false;  // the buffer holds the padded end
};

LaneFileHasher::LaneFileHasher(std::unique_ptr<Sha256Lanes> lanes) : lanes_(std::move(lanes)) {
    const std::size_t count = lanes_->lanes();
    const std::size_t piece = pieceSize(count);
    arena_ = std::make_unique_for_overwrite<unsigned char[]>(count * (piece + kEndPage) + kPageSize);
    void* start = arena_.get();
    std::size_t space = count * (piece + kEndPage) + kPageSize;
    auto* first = static_cast<unsigned char*>(std::align(kPageSize, count * (piece + kEndPage), start, space));
    lane_ = std::make_unique<Lane[]>(count);
    for (std::size_t i = 0; i < count; ++i) lane_[i].buffer = first + i * (piece + kEndPage);
}

LaneFileHasher::~LaneFileHasher() = default;

// Reads the next piece of a lane's file; at its end (or a read error) the
// buffer gets the stream's padded end after the last whole block.
void LaneFileHasher::readPiece(Lane& lane, const OnRead& onRead) {
    const std::size_t piece = pieceSize(lanes_->lanes());
    const std::size_t got = lane.file.read(lane.buffer, piece);
    lane.total += got;
    lane.at = 0;
    if (got > 0) onRead(lane.job, got);
    if (got == piece) {
        lane.length = got;
        return;
    }
    const std::size_t whole = got - got % Sha256Lanes::kBlockSize;
    lane.length = whole + Sha256Lanes::padEnd(lane.buffer + whole, got - whole, lane.total);
    lane.ended = true;
    lane.file.close();
}

bool LaneFileHasher::startLane(Lane& lane, std::size_t index, const NextJob& next, const OnRead& onRead) {
    if (!next(lane.job)) return false;
    lane.file.open(lane.job.path);  // a file that cannot be opened reads as empty
    lane.total = 0;
    lane.ended = false;
    lane.busy = true;
    lanes_->restart(index);
    readPiece(lane, onRead);
    return true;
}

void LaneFileHasher::hashAll(const NextJob& next, const OnRead& onRead, const OnDigest& onDigest) {
    const std::size_t count = lanes_->lanes();
    for (std::size_t i = 0; i < count; ++i) {  // a run ended by an exception leaves nothing behind
        lane_[i].busy = false;
        lane_[i].file.close();
    }
    bool jobsLeft = true;
    const unsigned char* data[Sha256Lanes::kMaxLanes];
    for (;;) {
        std::size_t common = 0;
        for (std::size_t i = 0; i < count; ++i) {
            Lane& lane = lane_[i];
            if (!lane.busy && jobsLeft) jobsLeft = startLane(lane, i, next, onRead);
            data[i] = lane.busy ? lane.buffer + lane.at : nullptr;
            if (!lane.busy) continue;
            const std::size_t blocks = (lane.length - lane.at) / Sha256Lanes::kBlockSize;
            common = common == 0 ? blocks : std::min(common, blocks);
        }
        if (common == 0) return;  // no lane busy: every job is done
        lanes_->addBlocks(data, common);
        for (std::size_t i = 0; i < count; ++i) {
            Lane& lane = lane_[i];
            if (!lane.busy) continue;
            lane.at += common * Sha256Lanes::kBlockSize;
            if (lane.at < lane.length) continue;
            if (!lane.ended) {
                readPiece(lane, onRead);
                continue;
            }
            lane.busy = false;
            onDigest(lane.job, lanes_->digestHex(i), lane.total);
        }
    }
}
