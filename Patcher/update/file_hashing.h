#pragma once
// Hashing many files for the runs: on a processor with the SHA instructions
// or vector lanes each worker hashes several files at once (Sha256Lanes),
// otherwise one at a time. The digests are those of Sha256Hasher::hashFile.

#include "core/lane_file_hasher.h"

enum class FileHashing { VectorLanesWherePossible, OneFileAtATime };

// Starts `workers` threads (none when fewer than one), each taking files from
// `next` until it has none left: with more than one worker `next` is called
// from several threads at once. `onRead` (may be empty) is told of every piece
// read, `onDigest` of every file's digest, on the worker that hashed it.
// False when a worker could not hash (the platform's provider could not be
// opened, or a callback threw): the files it held are not reported.
bool hashFiles(int workers, FileHashing way, const LaneFileHasher::NextJob& next, const LaneFileHasher::OnRead& onRead,
               const LaneFileHasher::OnDigest& onDigest);
