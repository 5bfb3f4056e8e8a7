"""Data of bench/publish_zstd.sh, the same for a seed:

    zstd_bench_data.py pair V1 V2 BYTES
        V1: BYTES in 64 KiB blocks, 6 in 10 pseudo-random, the others
        text-like; V2: V1 with 5 % of its blocks, spread over it, rewritten
        with new random bytes and 1 MiB of new random bytes inserted in the
        middle. Prints the count of new bytes (the floor of an update).
    zstd_bench_data.py mixed DIR BYTES
        a release of 12 files, BYTES in all: text-like, already compressed
        (deflated text-like) and random, four of each, of unequal sizes.
    zstd_bench_data.py cheapest MANIFEST [INSTALLED_MANIFEST]
        the bytes a launcher that takes the cheapest form of each file
        fetches: the files whose digest differs from the installed ones, each
        as its raw object, its compressed copy or a patch from the installed
        version, whichever is smallest."""

import json
import os
import random
import sys
import zlib

BLOCK = 1 << 16


def text_block(rng, words, size=BLOCK):
    out = bytearray()
    while len(out) < size:
        out += b" ".join(rng.choices(words, k=64)) + b"\n"
    return bytes(out[:size])


def vocabulary(rng):
    return [bytes(rng.choices(b"abcdefghijklmnopqrstuvwxyz", k=rng.randint(2, 9))) for _ in range(2000)]


def pair(v1, v2, size):
    rng = random.Random(1)
    words = vocabulary(rng)
    data = bytearray()
    for _ in range(size // BLOCK):
        data += rng.randbytes(BLOCK) if rng.random() < 0.6 else text_block(rng, words)
    with open(v1, "wb") as stream:
        stream.write(data)
    blocks = len(data) // BLOCK
    rewritten = rng.sample(range(blocks), blocks // 20)
    for block in rewritten:
        data[block * BLOCK:(block + 1) * BLOCK] = rng.randbytes(BLOCK)
    middle = (blocks // 2) * BLOCK
    data[middle:middle] = rng.randbytes(1 << 20)
    with open(v2, "wb") as stream:
        stream.write(data)
    print(len(rewritten) * BLOCK + (1 << 20))


def mixed(folder, total):
    rng = random.Random(2)
    words = vocabulary(rng)
    weights = [1, 2, 3, 6]   # four sizes of each kind
    unit = total // (3 * sum(weights))
    for kind in ("text", "deflated", "random"):
        for number, weight in enumerate(weights):
            size = weight * unit
            if kind == "text":
                data = text_block(rng, words, size)
            elif kind == "deflated":
                data = bytearray()
                while len(data) < size:
                    data += zlib.compress(text_block(rng, words, 1 << 20), 9)
                data = bytes(data[:size])
            else:
                data = rng.randbytes(size)
            path = os.path.join(folder, "Data", kind, "%s-%d.res" % (kind, number))
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as stream:
                stream.write(data)


def cheapest(manifest_path, installed_path=None):
    with open(manifest_path, "rb") as stream:
        manifest = json.load(stream)
    installed = {}
    if installed_path:
        with open(installed_path, "rb") as stream:
            installed = {e["path"]: e["sha256"] for e in json.load(stream)["files"]}
    total = 0
    for entry in manifest["files"]:
        have = installed.get(entry["path"])
        if have == entry["sha256"]:
            continue
        sizes = [entry["size"]]
        if "compressed" in entry:
            sizes.append(entry["compressed"]["size"])
        sizes += [d["size"] for d in entry.get("deltas", []) if d["from"] == have]
        total += min(sizes)
    print(total)


if __name__ == "__main__":
    command, args = sys.argv[1], sys.argv[2:]
    if command == "pair":
        pair(args[0], args[1], int(args[2]))
    elif command == "mixed":
        mixed(args[0], int(args[1]))
    elif command == "cheapest":
        cheapest(*args)
    else:
        sys.exit("usage: zstd_bench_data.py pair V1 V2 BYTES | mixed DIR BYTES | cheapest MANIFEST [INSTALLED]")
