#!/usr/bin/env python3
"""Turn a release folder into the patch server layout.

    publish_release.py RELEASE_DIR OUT_DIR --version N
                       [--patcher-version N] [--patcher-url URL]
                       [--patcher-file FILE] [--link]
                       [--bundle NAME=PATTERN[,PATTERN...]]... [--stored]
                       [--sign-key KEY]

writes OUT_DIR/patch/version.json (the server manifest) and every file of the
release beside it, at OUT_DIR/patch/<path>. Serve OUT_DIR as plain static files
(see docs/nginx.conf.example); the launcher requests /patch/version.json and
then /patch/<url> for each file it needs.

Each --bundle packs the release files whose paths match one of its patterns
(shell-style, matched against the whole path with "/", a "*" also crossing
"/": "Data/*", "*.res") into
the zip archive OUT_DIR/patch/NAME, deflated (or stored with --stored), and
lists it in the manifest with its size, SHA-256 and the paths it carries. The
launcher fetches bundles instead of single files when the bundles it needs
weigh fewer bytes than the files.

--patcher-file places the newest patcher at OUT_DIR/patch/<patcher-url>. Whenever
that file is there, the manifest also carries its SHA-256 as "patcherSha256",
and the launcher refuses a downloaded patcher with another digest (and fetches
no patcher from a manifest without it).

--sign-key KEY (a PEM private key, ECDSA P-256, e.g. made with `openssl ecparam
-name prime256v1 -genkey -noout -out KEY`) signs the exact bytes of version.json
with `openssl dgst -sha256 -sign` and writes the DER signature beside it as
version.json.sig. A launcher built with the matching public key
(-DPATCHER_RELEASE_PUBLIC_KEY=FILE) takes only manifests signed so.

The files are copied first and the manifest is replaced last, in one rename, so
a server never hands out a manifest that names files not yet in place. Files
of earlier publications are left where they are.
"""

import argparse
import contextlib
import fnmatch
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

MANIFEST_NAME = "version.json"
SIGNATURE_NAME = MANIFEST_NAME + ".sig"
PATCH_FOLDER = "patch"
CHUNK = 1 << 20


class PublishError(Exception):
    pass


def path_refusal(path):
    """Why the launcher would refuse this manifest path, or None when it is usable."""
    if not path:
        return "empty path"
    if ".." in path:
        return 'holds ".."'
    if path.startswith("/") or path.startswith("\\"):
        return "absolute path"
    if len(path) > 1 and path[1] == ":":
        return 'holds ":" as its second character'
    if "\\" in path:
        return "holds a backslash (a separator on Windows)"
    return None


def release_files(release_dir):
    """Relative paths (with /) of the regular files of the release, in byte order."""
    paths = []
    for folder, dirs, files in os.walk(release_dir):
        dirs.sort()
        for name in files:
            full = os.path.join(folder, name)
            if not os.path.isfile(full):
                continue
            rel = os.path.relpath(full, release_dir).replace(os.sep, "/")
            paths.append(rel)
    paths.sort(key=lambda p: os.fsencode(p))
    return paths


def sha256_of(path):
    digest = hashlib.sha256()
    with open(path, "rb") as stream:
        while True:
            block = stream.read(CHUNK)
            if not block:
                break
            digest.update(block)
    return digest.hexdigest()


def place_file(source, target, link):
    os.makedirs(os.path.dirname(target), exist_ok=True)
    if os.path.lexists(target):
        os.remove(target)
    if link:
        try:
            os.link(source, target)
            return
        except OSError:
            pass
    shutil.copyfile(source, target)


def parse_bundle(spec):
    """"NAME=PATTERN[,PATTERN...]" -> (name, [patterns])."""
    name, sep, patterns = spec.partition("=")
    patterns = [p for p in patterns.split(",") if p]
    if not sep or not name or not patterns:
        raise PublishError("a bundle is NAME=PATTERN[,PATTERN...]: %r" % spec)
    refusal = path_refusal(name)
    if refusal:
        raise PublishError("bundle name %r: %s" % (name, refusal))
    return name, patterns


@contextlib.contextmanager
def replacing(path, prefix):
    """A new temporary file beside `path`, yielded as (handle, name): moved over
    `path` (mode 0644) in one rename when the block ends, removed if it fails."""
    handle, temp = tempfile.mkstemp(prefix=prefix, suffix=".tmp", dir=os.path.dirname(path))
    try:
        yield handle, temp
        os.chmod(temp, 0o644)
        os.replace(temp, path)
    except BaseException:
        if os.path.exists(temp):
            os.remove(temp)
        raise


def write_zip(target, release_dir, paths, compression):
    """The archive of `paths`, each stored under its manifest path exactly."""
    os.makedirs(os.path.dirname(target), exist_ok=True)
    with replacing(target, ".bundle-") as (handle, temp):
        os.close(handle)
        with zipfile.ZipFile(temp, "w", compression=compression, allowZip64=True,
                             strict_timestamps=False) as archive:
            for rel in paths:
                archive.write(os.path.join(release_dir, *rel.split("/")), arcname=rel)


def build_bundles(release_dir, entries, patch_dir, bundle_specs, stored=False):
    """Writes the zip bundles beside the files and returns their manifest entries."""
    compression = zipfile.ZIP_STORED if stored else zipfile.ZIP_DEFLATED
    taken = {entry["path"] for entry in entries} | {MANIFEST_NAME}
    bundles = []
    for spec in bundle_specs:
        name, patterns = parse_bundle(spec)
        if name in taken:
            raise PublishError("bundle name %r is already used in the patch folder" % name)
        taken.add(name)
        paths = [entry["path"] for entry in entries
                 if any(fnmatch.fnmatchcase(entry["path"], p) for p in patterns)]
        if not paths:
            raise PublishError("bundle %r: no file matches %s" % (name, ", ".join(patterns)))
        target = os.path.join(patch_dir, *name.split("/"))
        write_zip(target, release_dir, paths, compression)
        bundles.append({
            "name": name,
            "size": os.path.getsize(target),
            "sha256": sha256_of(target),
            "files": paths,
        })
    return bundles


def build_manifest(version, patcher_version, patcher_url, bundles, entries, patcher_sha256=None):
    manifest = {
        "version": version,
        "patcherVersion": patcher_version,
        "patcherUrl": patcher_url,
    }
    if patcher_sha256 is not None:
        manifest["patcherSha256"] = patcher_sha256
    manifest["bundles"] = bundles
    manifest["files"] = entries
    return manifest


def place_patcher(patch_dir, patcher_url, patcher_file, link):
    """Puts the newest patcher in place; returns its SHA-256, or None when there is none."""
    if patcher_file and not patcher_url:
        raise PublishError("--patcher-file needs --patcher-url")
    if not patcher_url:
        return None
    refusal = path_refusal(patcher_url)
    if refusal:
        raise PublishError("the patcher url cannot be published: %s" % refusal)
    target = os.path.join(patch_dir, *patcher_url.split("/"))
    if patcher_file:
        if not os.path.isfile(patcher_file):
            raise PublishError("not a file: %s" % patcher_file)
        place_file(patcher_file, target, link)
    return sha256_of(target) if os.path.isfile(target) else None


def manifest_bytes(manifest):
    text = json.dumps(manifest, indent=1, ensure_ascii=False)
    # Names that are not UTF-8 keep their bytes (the launcher does not decode them).
    return (text + "\n").encode("utf-8", "surrogateescape")


def write_atomically(path, data):
    with replacing(path, ".version-") as (handle, _):
        with os.fdopen(handle, "wb") as stream:
            stream.write(data)


def signature_of(data, key_file):
    """The detached ECDSA signature (SHA-256, DER) of data, made by the openssl command."""
    try:
        done = subprocess.run(["openssl", "dgst", "-sha256", "-sign", key_file], input=data,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    except OSError as error:
        raise PublishError("cannot run openssl to sign: %s" % error)
    if done.returncode != 0 or not done.stdout:
        raise PublishError("openssl could not sign with %s: %s" %
                           (key_file, done.stderr.decode("utf-8", "replace").strip()))
    return done.stdout


def publish(release_dir, out_dir, version, patcher_version=0, patcher_url="", link=False,
            bundle_specs=(), stored=False, patcher_file=None, sign_key=None):
    """Publishes the release; returns the manifest written."""
    if not os.path.isdir(release_dir):
        raise PublishError("not a folder: %s" % release_dir)
    patch_dir = os.path.join(out_dir, PATCH_FOLDER)
    if os.path.abspath(patch_dir).startswith(os.path.abspath(release_dir) + os.sep):
        raise PublishError("the output may not lie inside the release folder")

    paths = release_files(release_dir)
    refused = [(p, path_refusal(p)) for p in paths if path_refusal(p)]
    if refused:
        lines = "\n".join("  %s: %s" % item for item in refused)
        raise PublishError("these names cannot be published:\n" + lines)
    for reserved in (MANIFEST_NAME, SIGNATURE_NAME):
        if reserved in paths:
            raise PublishError("a top-level %s would overwrite the manifest" % reserved)
    if patcher_file and patcher_url in paths:
        raise PublishError("the patcher would overwrite the release file %s" % patcher_url)

    os.makedirs(patch_dir, exist_ok=True)
    entries = []
    for rel in paths:
        source = os.path.join(release_dir, *rel.split("/"))
        place_file(source, os.path.join(patch_dir, *rel.split("/")), link)
        entries.append({
            "path": rel,
            "size": os.path.getsize(source),
            "sha256": sha256_of(source),
            "url": rel,
        })

    patcher_sha256 = place_patcher(patch_dir, patcher_url, patcher_file, link)
    manifest = build_manifest(version, patcher_version, patcher_url,
                              build_bundles(release_dir, entries, patch_dir, bundle_specs, stored),
                              entries, patcher_sha256)
    data = manifest_bytes(manifest)
    # Signed before anything is written: a key openssl refuses publishes nothing.
    signature = signature_of(data, sign_key) if sign_key else None
    write_atomically(os.path.join(patch_dir, MANIFEST_NAME), data)
    if signature is not None:
        write_atomically(os.path.join(patch_dir, SIGNATURE_NAME), signature)
    return manifest


def main(argv):
    parser = argparse.ArgumentParser(description="Publish a release folder as patch server files.")
    parser.add_argument("release_dir", help="the game files, as they are installed")
    parser.add_argument("out_dir", help="the server's document root (patch/ is made inside)")
    parser.add_argument("--version", type=int, required=True, help="content version of the release")
    parser.add_argument("--patcher-version", type=int, default=0,
                        help="build number of the newest patcher (default 0: none announced)")
    parser.add_argument("--patcher-url", default="",
                        help="the newest patcher's location below /patch/ (default: none)")
    parser.add_argument("--patcher-file", default=None, metavar="FILE",
                        help="the newest patcher, placed at patch/<patcher-url>; its SHA-256 is "
                             "published as patcherSha256")
    parser.add_argument("--link", action="store_true",
                        help="hard-link the files instead of copying them when possible")
    parser.add_argument("--bundle", action="append", default=[], metavar="NAME=PATTERN[,PATTERN...]",
                        help="also pack the matching files into the zip bundle NAME (repeatable)")
    parser.add_argument("--stored", action="store_true",
                        help="store the files in the bundles uncompressed (default: deflated)")
    parser.add_argument("--sign-key", default=None, metavar="KEY",
                        help="the publisher's private key (PEM, ECDSA P-256): writes the detached "
                             "signature of version.json beside it as version.json.sig")
    args = parser.parse_args(argv)
    for name, value in (("--version", args.version), ("--patcher-version", args.patcher_version)):
        if not -2**31 <= value < 2**31:
            parser.error("%s must fit in 32 bits" % name)
    try:
        manifest = publish(args.release_dir, args.out_dir, args.version,
                           args.patcher_version, args.patcher_url, args.link,
                           args.bundle, args.stored, args.patcher_file, args.sign_key)
    except (PublishError, OSError) as error:
        print("publish_release: %s" % error, file=sys.stderr)
        return 1
    total = sum(entry["size"] for entry in manifest["files"])
    print("published version %d: %d files, %d bytes, %d bundle(s), in %s" %
          (args.version, len(manifest["files"]), total, len(manifest["bundles"]),
           os.path.join(args.out_dir, PATCH_FOLDER)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
