#!/usr/bin/env python3
"""A release published twice by tools/publish_release.py with --deltas 1, kept
as the two folders a server would hold: v1/ after the first publication, v2/
after the second. For the end-to-end tests of a build that cannot run the
publisher itself (the Windows build, whose tests run under Wine).
    make_delta_fixture.py OUT_DIR"""
import os
import random
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
PUBLISHER = os.path.join(HERE, "..", "..", "tools", "publish_release.py")
SIZE = 300 * 1024  # large enough for a patch and a compressed copy


def versions():
    rng = random.Random(7)
    first = bytearray(rng.getrandbits(8) for _ in range(SIZE))
    second = bytearray(first)
    for block in range(8):  # eight scattered 1 KiB blocks rewritten
        start = block * (SIZE // 8) + 512
        second[start:start + 1024] = bytes(rng.getrandbits(8) for _ in range(1024))
    return bytes(first), bytes(second)


def publish(release, published, version):
    subprocess.run([sys.executable, PUBLISHER, release, published, "--version", str(version),
                    "--deltas", "1", "--plain", "--jobs", "1"], check=True, stdout=subprocess.DEVNULL)


def main():
    out = sys.argv[1]
    work = out + ".work"
    for folder in (out, work):
        shutil.rmtree(folder, ignore_errors=True)
    release = os.path.join(work, "release")
    published = os.path.join(work, "published")
    os.makedirs(os.path.join(release, "Data"))
    first, second = versions()
    for version, (client, big) in enumerate(((b"client 1", first), (b"client 2", second)), start=1):
        with open(os.path.join(release, "Korvale.exe"), "wb") as stream:
            stream.write(client)
        with open(os.path.join(release, "Data", "big.res"), "wb") as stream:
            stream.write(big)
        publish(release, published, version)
        shutil.copytree(published, os.path.join(work, "v%d" % version))
    os.makedirs(out)
    for name in ("v1", "v2"):
        shutil.move(os.path.join(work, name), os.path.join(out, name))
    with open(os.path.join(out, "v2.big.res"), "wb") as stream:
        stream.write(second)  # what the update must leave on disk
    shutil.rmtree(work)


if __name__ == "__main__":
    main()
