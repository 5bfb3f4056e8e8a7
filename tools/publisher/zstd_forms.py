"""The cheaper forms of a release file, listed in its manifest entry:

    "compressed": {"format": "zstd", "url", "size", "sha256"}
        the whole file as one zstd frame (zstd -19 --long), listed when it
        saves at least 5 % of the file;
    "deltas": [{"format": "zstd-patch", "from", "url", "size", "sha256"}, ...]
        a zstd patch (zstd -19 --long=31 --patch-from) from the file's version
        in one of the last K releases, whose SHA-256 is "from", listed when it
        weighs at most half of the file compressed.

Each form is an object named by its own SHA-256. Every one is decoded with
the zstd command and checked against the file's size and SHA-256 before it
is listed. The forms are made by a bounded pool of zstd processes, within a
memory budget, since a patch of a large file takes minutes."""

import concurrent.futures
import contextlib
import hashlib
import os
import shutil
import subprocess
import tempfile
import threading
import zlib

from . import layout

COMPRESS_ARGS = ["-19", "--long"]
PATCH_ARGS = ["-19", "--long=31"]
DECODE_ARGS = ["--long=31"]
# A quick pass first: a file that zstd -3 shrinks by less than 3 % (already
# compressed, random) does not save 5 % at -19 either, which takes 100 times
# longer. Up to 32 KiB, deflate's window sees the whole file: zlib makes that
# pass without starting a process.
PROBE_ARGS = ["-3", "--long"]
PROBE_LIMIT = 0.97
ZLIB_PROBE_UPTO = 32 << 10
MIN_SAVING = 0.05
# Under this size a form saves a few hundred bytes at most, and a release of
# many tiny files would start zstd for each of them.
MIN_SIZE = 1024
DEFAULT_DELTAS = 3
DEFAULT_DELTA_MAX_SIZE = 512 << 20
# What the running zstd processes may hold together (estimates below); one
# that needs more runs alone.
MEMORY_BUDGET = 4 << 30
TEMP_PREFIX = ".tmp-zstd-"


class FormsError(Exception):
    pass


def zstd_command():
    found = shutil.which("zstd")
    if not found:
        raise FormsError("the zstd command is missing (apt-get install zstd); publish with --deltas 0 "
                         "--no-compressed to do without compressed files and patches")
    return found


def compress_threads(size, jobs):
    """Threads of the compression of a file: a large one is cut into parts
    compressed at once (the bytes made do not depend on the count)."""
    return max(1, min(jobs, size // (32 << 20)))


def compress_memory(size, threads):
    return 4 * min(size, 128 << 20) + (16 << 20) + (threads - 1) * (96 << 20)


def patch_memory(base_size, size):
    # Measured: about 1 GB for a patch between two files of 256 MiB.
    return 2 * (base_size + size) + (64 << 20)


class Budget:
    """What the running zstd processes hold together (memory, cores)."""

    def __init__(self, total):
        self.total = total
        self.free = total
        self.changed = threading.Condition()

    @contextlib.contextmanager
    def hold(self, amount, least=None):
        """Holds `amount` (or, with `least`, what is free of it, at least
        `least`); yields the amount held."""
        amount = min(amount, self.total)
        least = amount if least is None else min(least, amount)
        with self.changed:
            self.changed.wait_for(lambda: self.free >= least)
            amount = min(amount, self.free)
            self.free -= amount
        try:
            yield amount
        finally:
            with self.changed:
                self.free += amount
                self.changed.notify_all()


def _temp(objects_dir):
    handle, path = tempfile.mkstemp(prefix=TEMP_PREFIX, dir=objects_dir)
    os.close(handle)
    return path


def _remove(path):
    if path and os.path.lexists(path):
        os.remove(path)


def _run(args):
    with tempfile.TemporaryFile() as errors:
        status = subprocess.run(args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=errors).returncode
        if status != 0:
            errors.seek(0)
            said = errors.read().decode(errors="replace").strip().splitlines()
            raise FormsError("zstd failed (%d): %s" % (status, said[-1] if said else "no message"))


def _output(args):
    """(size, sha256) of what the command writes on its standard output."""
    digest = hashlib.sha256()
    size = 0
    with tempfile.TemporaryFile() as errors:
        with subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=errors) as process:
            for block in iter(lambda: process.stdout.read(layout.CHUNK), b""):
                digest.update(block)
                size += len(block)
        if process.returncode != 0:
            errors.seek(0)
            said = errors.read().decode(errors="replace").strip().splitlines()
            raise FormsError("zstd failed (%d): %s" % (process.returncode, said[-1] if said else "no message"))
    return size, digest.hexdigest()


def _check_decodes(args, size, sha256, what):
    got = _output(args)
    if got != (size, sha256):
        raise FormsError("%s decodes to %d bytes of another digest, not to the file" % (what, got[0]))


def compress(zstd, objects_dir, source, size, sha256, threads=1):
    """(temp file of the compressed copy or None, size at -19 or None when not tried)."""
    if size <= ZLIB_PROBE_UPTO:
        with open(source, "rb") as stream:
            quick = len(zlib.compress(stream.read(), 6))
    else:
        quick, _ = _output([zstd, "-q", "-c", *PROBE_ARGS, source])
    if quick > size * PROBE_LIMIT:
        return None, None
    temp = _temp(objects_dir)
    try:
        _run([zstd, "-q", "-f", "-T%d" % threads, *COMPRESS_ARGS, source, "-o", temp])
        compressed = os.path.getsize(temp)
        if compressed > size * (1 - MIN_SAVING):
            _remove(temp)
            return None, compressed
        _check_decodes([zstd, "-q", "-d", "-c", *DECODE_ARGS, temp], size, sha256, "the compressed copy")
        return temp, compressed
    except BaseException:
        _remove(temp)
        raise


def make_patch(zstd, objects_dir, base, base_sha256, source, size, sha256, limit):
    """Temp file of a patch from the file `base` to `source`, checked by
    applying it, or None when it weighs more than `limit`."""
    if layout.sha256_of(base) != base_sha256:
        raise FormsError("its object %s is not the file its release lists" % base)
    temp = _temp(objects_dir)
    try:
        _run([zstd, "-q", "-f", *PATCH_ARGS, "--patch-from=" + base, source, "-o", temp])
        if os.path.getsize(temp) > limit:
            _remove(temp)
            return None
        _check_decodes([zstd, "-q", "-d", "-c", *DECODE_ARGS, "--patch-from=" + base, temp], size, sha256,
                       "the patch")
        return temp
    except BaseException:
        _remove(temp)
        raise


def earlier_releases(releases, version, count):
    """The kept manifests of the `count` newest numbered releases below `version`, newest first."""
    numbered = [int(name) for name in releases if name.lstrip("-").isdigit() and int(name) < version]
    return [(name, releases[str(name)]) for name in sorted(numbered, reverse=True)[:count]]


def bases_of(patch_dir, entry, earlier, max_size):
    """[(release, sha256, object path)] of the entry's other versions in the
    earlier releases whose objects are still there, each version once."""
    found, seen = [], {entry["sha256"]}
    for name, manifest in earlier:
        for old in manifest.get("files", []):
            if not isinstance(old, dict) or old.get("path") != entry["path"]:
                continue
            sha256, url, size = old.get("sha256"), old.get("url"), old.get("size")
            if not isinstance(sha256, str) or sha256 in seen or not isinstance(url, str) or not url:
                continue
            if not isinstance(size, int) or not MIN_SIZE <= size <= max_size:
                continue
            path = os.path.join(patch_dir, *url.split("/"))
            if ".." in url.split("/") or not os.path.isfile(path) or os.path.getsize(path) != size:
                continue
            seen.add(sha256)
            found.append((name, sha256, path))
    return found


def _forms_present(patch_dir, entry):
    """Whether every object the entry's forms name is there with its size."""
    forms = ([entry["compressed"]] if "compressed" in entry else []) + list(entry.get("deltas", []))
    for form in forms:
        path = os.path.join(patch_dir, *str(form.get("url", "")).split("/"))
        if not layout.is_object_url(form.get("url", "")) or not os.path.isfile(path) or \
                os.path.getsize(path) != form.get("size"):
            return False
    return True


def add_forms(patch_dir, entries, sources, version, releases, deltas=DEFAULT_DELTAS,
              delta_max_size=DEFAULT_DELTA_MAX_SIZE, compressed=True, jobs=None,
              step=lambda name: None, warn=lambda text: None):
    """Adds "compressed" and "deltas" to the manifest entries (in place).
    `sources` maps each path to the file to read, `releases` the kept
    manifests by name. An entry the same release already lists with forms
    whose objects are all there keeps them (a re-signing stays the same
    manifest and is quick)."""
    if deltas <= 0 and not compressed:
        return
    zstd = zstd_command()
    objects_dir = os.path.join(patch_dir, layout.OBJECTS)
    os.makedirs(objects_dir, exist_ok=True)
    earlier = earlier_releases(releases, version, deltas) if deltas > 0 else []
    kept = {}
    for old in releases.get(str(version), {}).get("files", []):
        if isinstance(old, dict) and ("compressed" in old or "deltas" in old):
            kept[(old.get("path"), old.get("sha256"))] = old

    jobs = jobs or min(4, os.cpu_count() or 1)
    memory, cores = Budget(MEMORY_BUDGET), Budget(jobs)
    work = []   # (entry, kind, base (release, sha256, path) or None, callable, weight)
    for entry in entries:
        old = kept.get((entry["path"], entry["sha256"]))
        if old is not None and _forms_present(patch_dir, old):
            for key in ("compressed", "deltas"):
                if key in old:
                    entry[key] = old[key]
            continue
        size, sha256, source = entry["size"], entry["sha256"], sources[entry["path"]]
        if size < MIN_SIZE:
            continue
        if compressed:
            def run_compress(source=source, size=size, sha256=sha256):
                with cores.hold(compress_threads(size, jobs), least=1) as threads:
                    with memory.hold(compress_memory(size, threads)):
                        return compress(zstd, objects_dir, source, size, sha256, threads)
            work.append((entry, "compressed", None, run_compress, size))
        if size > delta_max_size:
            continue
        for base in bases_of(patch_dir, entry, earlier, delta_max_size):
            def run_patch(base=base, source=source, size=size, sha256=sha256):
                base_size = os.path.getsize(base[2])
                with cores.hold(1), memory.hold(patch_memory(base_size, size)):
                    # A patch over half the raw size loses against any compressed copy.
                    return make_patch(zstd, objects_dir, base[2], base[1], source, size, sha256, size // 2)
            work.append((entry, "delta", base, run_patch, 3 * size))
    if not work:
        return

    pool = concurrent.futures.ThreadPoolExecutor(max_workers=jobs)
    futures = []
    try:
        # The longest first, so that they do not start last.
        for item in sorted(work, key=lambda item: -item[4]):
            futures.append((item, pool.submit(item[3])))
        done = {id(item): future for item, future in futures}
        by_entry = {}
        for item in work:
            by_entry.setdefault(id(item[0]), []).append(item)
        for entry in entries:
            mine = by_entry.get(id(entry), [])
            whole = entry["size"]
            for item in mine:
                if item[1] == "compressed":
                    temp, size = _result(done[id(item)], "no compressed copy of %s" % entry["path"], warn,
                                         (None, None))
                    if size is not None:
                        whole = min(whole, size)
                    if temp is not None:
                        step("compressed " + entry["path"])
                        url, sha256, size = layout.adopt_object(patch_dir, temp)
                        entry["compressed"] = {"format": "zstd", "url": url, "size": size, "sha256": sha256}
            listed = []
            for item in mine:
                if item[1] != "delta":
                    continue
                release, base_sha256, _ = item[2]
                temp = _result(done[id(item)], "no patch of %s from release %s" % (entry["path"], release), warn,
                               None)
                if temp is None:
                    continue
                if 2 * os.path.getsize(temp) > whole:
                    _remove(temp)
                    continue
                step("delta " + entry["path"])
                url, sha256, size = layout.adopt_object(patch_dir, temp)
                listed.append({"format": "zstd-patch", "from": base_sha256, "url": url, "size": size,
                               "sha256": sha256})
            if listed:
                entry["deltas"] = listed
    finally:
        pool.shutdown(wait=True, cancel_futures=True)
        for _, future in futures:
            if future.done() and not future.cancelled() and future.exception() is None:
                value = future.result()
                _remove(value[0] if isinstance(value, tuple) else value)


def _result(future, failure, warn, nothing):
    """The task's result; a failed one is said and makes no form."""
    try:
        return future.result()
    except (FormsError, OSError) as error:
        warn("%s: %s" % (failure, error))
        return nothing
