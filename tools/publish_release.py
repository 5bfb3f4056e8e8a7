#!/usr/bin/env python3
"""Turn a release folder into the patch server layout, check a published
folder, prune it.

    publish_release.py RELEASE_DIR OUT_DIR --version N
                       [--patcher-version N] [--patcher-url URL]
                       [--patcher-file FILE] [--link] [--plain]
                       [--bundle NAME=PATTERN[,PATTERN...]]... [--stored]
                       [--sign-key KEY] [--news FILE] [--mirror URL]...
                       [--deltas K] [--delta-max-size BYTES] [--no-compressed] [--jobs N]
    publish_release.py check OUT_DIR [--public-key PUB] [--mirror FOLDER_OR_URL]...
    publish_release.py prune OUT_DIR --keep K [--dry-run]
    publish_release.py make-key | make-root | sign-root | sign-release | timestamp ...
                       (signed metadata: tools/publisher/metadata_commands.py)

Publishing writes every file of the release, every bundle and the patcher as
an object named by its content (OUT_DIR/patch/objects/<2 hex>/<sha256>), then
the manifest under its version's name (patch/releases/<N>/version.json and
its signature), then makes that release the one served by patch/version.json
and patch/version.json.sig, last. docs/publishing.md describes the layout.

Each --bundle packs the release files whose paths match one of its patterns
(shell-style, matched against the whole path with "/", a "*" also crossing
"/": "Data/*", "*.res") into a zip archive, deflated (or stored with
--stored), listed in the manifest with its size, SHA-256 and the paths it
carries. --patcher-file publishes the newest patcher (its SHA-256 as
"patcherSha256"); a copy also stays at patch/<patcher-url>, a stable address
for the web site. --sign-key KEY (a PEM private key, ECDSA P-256) signs the
exact bytes of version.json with `openssl dgst -sha256 -sign`. --news FILE
checks the news document against the format the launcher's page reads and
publishes it as OUT_DIR/api/news.json. Each --mirror URL (https only) is listed
in the manifest's "mirrors": another server with the same layout below its URL,
which launchers ask for a file the base URL fails to serve.

Every file is also published as one zstd frame when that saves 5 %, and each
changed file gets zstd patches from its versions in the last --deltas K
releases of OUT_DIR (default 3) when a patch weighs at most half of the file
compressed; both are objects listed in the file's manifest entry
(publisher/zstd_forms.py). The zstd command makes and checks them.

check reads OUT_DIR and says whether every location the current manifest names
is there with its size and digest, and whether the signature verifies (with
--public-key, the key the launcher was built with); it exits 1 when not. Each --mirror (a folder or an http(s) URL) is checked to serve the
same manifest, signature and locations.
prune removes the objects that none of the K newest releases (nor the current
one) names, and the files of the older patch/<path> layout that none names.
"""

import argparse
import datetime
import fnmatch
import hashlib
import json
import os
import sys
import tempfile
import urllib.error
import urllib.parse
import urllib.request
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from publisher import layout, metadata, metadata_commands, news_format, path_rule, signing, zstd_forms  # noqa: E402
from publisher.layout import MANIFEST_NAME, PATCH_FOLDER, SIGNATURE_NAME  # noqa: E402

NEWS_PATH = ("api", "news.json")


class PublishError(Exception):
    pass


def release_files(release_dir):
    """Relative paths (with /) of the regular files of the release, in byte order."""
    paths = []
    for folder, dirs, files in os.walk(release_dir):
        dirs.sort()
        for name in files:
            full = os.path.join(folder, name)
            if not os.path.isfile(full):
                continue
            paths.append(os.path.relpath(full, release_dir).replace(os.sep, "/"))
    paths.sort(key=os.fsencode)
    return paths


def parse_bundle(spec):
    """"NAME=PATTERN[,PATTERN...]" -> (name, [patterns])."""
    name, sep, patterns = spec.partition("=")
    patterns = [p for p in patterns.split(",") if p]
    if not sep or not name or not patterns:
        raise PublishError("a bundle is NAME=PATTERN[,PATTERN...]: %r" % spec)
    refusal = path_rule.refusal(name, installed=False)
    if refusal:
        raise PublishError("bundle name %r: %s" % (name, refusal))
    return name, patterns


def build_bundles(release_dir, entries, patch_dir, bundle_specs, stored, step):
    """Writes each bundle as an object; returns their manifest entries (the
    manifest's "name" of a bundle is where the launcher fetches it)."""
    compression = zipfile.ZIP_STORED if stored else zipfile.ZIP_DEFLATED
    taken = {entry["path"] for entry in entries} | {MANIFEST_NAME, SIGNATURE_NAME}
    specs = []
    for spec in bundle_specs:
        name, patterns = parse_bundle(spec)
        if name in taken:
            raise PublishError("bundle name %r is already taken by a release file or another bundle" % name)
        taken.add(name)
        paths = [entry["path"] for entry in entries
                 if any(fnmatch.fnmatchcase(entry["path"], p) for p in patterns)]
        if not paths:
            raise PublishError("bundle %r: no file matches %s" % (name, ", ".join(patterns)))
        specs.append((name, paths))
    bundles = []
    for name, paths in specs:
        step("bundle " + name)
        os.makedirs(os.path.join(patch_dir, layout.OBJECTS), exist_ok=True)
        handle, temp = tempfile.mkstemp(prefix=".tmp-bundle-", dir=os.path.join(patch_dir, layout.OBJECTS))
        os.close(handle)
        try:
            with zipfile.ZipFile(temp, "w", compression=compression, allowZip64=True,
                                 strict_timestamps=False) as archive:
                for rel in paths:
                    archive.write(os.path.join(release_dir, *rel.split("/")), arcname=rel)
            url, sha256, size = layout.adopt_object(patch_dir, temp)
        except BaseException:
            if os.path.exists(temp):
                os.remove(temp)
            raise
        bundles.append({"name": url, "size": size, "sha256": sha256, "files": paths})
    return bundles


def check_patcher(patcher_url, patcher_file):
    if patcher_file and not patcher_url:
        raise PublishError("--patcher-file needs --patcher-url")
    if not patcher_url:
        return "", None
    refusal = path_rule.refusal(patcher_url, installed=False)
    if refusal:
        raise PublishError("the patcher url cannot be published: %s" % refusal)
    if patcher_url.split("/")[0] in (layout.OBJECTS, layout.RELEASES, layout.CURRENT):
        raise PublishError("the patcher url %r lies in the publisher's own folders" % patcher_url)
    if patcher_file and not os.path.isfile(patcher_file):
        raise PublishError("not a file: %s" % patcher_file)


def place_patcher(patch_dir, patcher_url, patcher_file, link, step):
    """(url announced, sha256 or None) of the newest patcher. With a file (or
    a file already at patch/<patcher-url>), the url is its object."""
    if not patcher_url:
        return "", None
    stable = os.path.join(patch_dir, *patcher_url.split("/"))
    source = patcher_file or stable
    if not os.path.isfile(source):
        return patcher_url, None
    sha256 = layout.sha256_of(source)
    step("patcher")
    url = layout.put_object(patch_dir, source, sha256, link)
    if patcher_file:
        with open(patcher_file, "rb") as stream:
            layout.write_file_atomically(stable, stream.read())
    return url, sha256


def check_mirror_url(url):
    """PublishError unless `url` is an https URL launchers take as a mirror."""
    parsed = urllib.parse.urlsplit(url)
    if parsed.scheme.lower() != "https":
        raise PublishError("mirror %r: only https mirrors are taken by launchers" % url)
    if (not parsed.hostname or parsed.query or parsed.fragment or "@" in parsed.netloc or
            any(ord(c) <= 0x20 or ord(c) == 0x7f for c in url)):
        raise PublishError("mirror %r: not a base URL (https://host[:port][/path])" % url)
    try:
        parsed.port
    except ValueError:
        raise PublishError("mirror %r: not a valid port" % url)


def build_manifest(version, patcher_version, patcher_url, bundles, entries, patcher_sha256=None, mirrors=(),
                   expires=None):
    manifest = {"version": version, "patcherVersion": patcher_version, "patcherUrl": patcher_url}
    if patcher_sha256 is not None:
        manifest["patcherSha256"] = patcher_sha256
    if expires is not None:
        manifest["expires"] = expires
    if mirrors:
        manifest["mirrors"] = list(mirrors)
    manifest["bundles"] = bundles
    manifest["files"] = entries
    return manifest


def manifest_bytes(manifest):
    text = json.dumps(manifest, indent=1, ensure_ascii=False)
    # Names that are not UTF-8 keep their bytes (the launcher does not decode them).
    return (text + "\n").encode("utf-8", "surrogateescape")


def read_news(news_file):
    """The news document's bytes, or PublishError with every problem; warnings to stderr."""
    try:
        with open(news_file, "rb") as stream:
            data = stream.read()
    except OSError as error:
        raise PublishError("cannot read the news %s: %s" % (news_file, error))
    errors, warnings = news_format.problems(data)
    if errors:
        raise PublishError("the news %s would not show in the launcher:\n%s" %
                           (news_file, "\n".join("  " + e for e in errors)))
    for warning in warnings:
        print("publish_release: news: %s" % warning, file=sys.stderr)
    return data


def publish(release_dir, out_dir, version, patcher_version=0, patcher_url="", link=False,
            bundle_specs=(), stored=False, patcher_file=None, sign_key=None, news_file=None,
            plain=False, step=lambda name: None, mirrors=(), deltas=zstd_forms.DEFAULT_DELTAS,
            delta_max_size=zstd_forms.DEFAULT_DELTA_MAX_SIZE, compressed=True, jobs=None, expires_in_days=None):
    """Publishes the release; returns the manifest written. `step` is called
    before each write that changes what the folder serves (tests stop there).
    `deltas` earlier releases give patches, `compressed` adds compressed
    copies (tools/publisher/zstd_forms.py), made by `jobs` zstd processes.
    With `expires_in_days`, the manifest says when launchers stop taking it
    (the timestamp, refreshed more often, keeps it fresh until then)."""
    if not os.path.isdir(release_dir):
        raise PublishError("not a folder: %s" % release_dir)
    patch_dir = os.path.join(out_dir, PATCH_FOLDER)
    if os.path.abspath(patch_dir).startswith(os.path.abspath(release_dir) + os.sep):
        raise PublishError("the output may not lie inside the release folder")

    paths = release_files(release_dir)
    refused = [(p, path_rule.refusal(p)) for p in paths if path_rule.refusal(p)]
    refused += [(p, "is where the launcher moves %s while it is in use" % p[:-4])
                for p in path_rule.set_aside_names(paths)]
    if refused:
        raise PublishError("these names cannot be published (the launcher would skip them):\n" +
                           "\n".join("  %s: %s" % item for item in refused))
    for reserved in (MANIFEST_NAME, SIGNATURE_NAME):
        if reserved in paths:
            raise PublishError("a top-level %s would overwrite the manifest" % reserved)
    if patcher_file and patcher_url in paths:
        raise PublishError("the patcher would overwrite the release file %s" % patcher_url)
    for spec in bundle_specs:
        parse_bundle(spec)
    check_patcher(patcher_url, patcher_file)
    for url in mirrors:
        check_mirror_url(url)
    if len(set(mirrors)) != len(mirrors):
        raise PublishError("a mirror is given twice")
    current = os.path.join(patch_dir, MANIFEST_NAME)
    if os.path.isfile(current):
        served = layout.read_manifest(current)[1].get("version")
        if isinstance(served, int) and version < served:
            raise PublishError("version %d is below the release served now (%d): launchers never go back to "
                               "a lower version; publish the previous files as version %d" %
                               (version, served, served + 1))
    news = read_news(news_file) if news_file else None
    if sign_key:
        signing.check_signing_key(sign_key)
    if deltas < 0 or delta_max_size < 0 or (jobs is not None and jobs < 1):
        raise PublishError("--deltas and --delta-max-size cannot be negative, --jobs is at least 1")
    if deltas > 0 or compressed:
        zstd_forms.zstd_command()

    os.makedirs(patch_dir, exist_ok=True)
    entries = []
    for rel in paths:
        source = os.path.join(release_dir, *rel.split("/"))
        sha256 = layout.sha256_of(source)
        step("object " + rel)
        url = layout.put_object(patch_dir, source, sha256, link)
        entries.append({"path": rel, "size": os.path.getsize(source), "sha256": sha256, "url": url})
    zstd_forms.add_forms(patch_dir, entries, {rel: os.path.join(release_dir, *rel.split("/")) for rel in paths},
                         version, layout.published_releases(patch_dir), deltas, delta_max_size, compressed, jobs,
                         step, lambda text: print("publish_release: %s" % text, file=sys.stderr))
    bundles = build_bundles(release_dir, entries, patch_dir, bundle_specs, stored, step)
    announced_url, patcher_sha256 = place_patcher(patch_dir, patcher_url, patcher_file, link, step)
    expires = None
    if expires_in_days is not None:
        expires = metadata.utc_text(metadata.utc_now() + datetime.timedelta(days=expires_in_days))
    manifest = build_manifest(version, patcher_version, announced_url, bundles, entries, patcher_sha256, mirrors,
                              expires)
    data = manifest_bytes(manifest)
    signature = signing.sign(data, sign_key) if sign_key else None
    layout.make_current(patch_dir, version, data, signature, plain, step)
    if news is not None:
        step("news")
        layout.write_file_atomically(os.path.join(out_dir, *NEWS_PATH), news)
    return manifest


class _MirrorFolder:
    """A mirror's document root on this machine."""

    def __init__(self, root):
        self.patch_dir = os.path.join(root, PATCH_FOLDER)

    def read(self, rel):
        path = os.path.join(self.patch_dir, *rel.split("/"))
        if not os.path.isfile(path):
            return None
        with open(path, "rb") as stream:
            return stream.read()

    def measure(self, rel):
        """(size, sha256) of the file at patch/<rel>, or None when there is none."""
        path = os.path.join(self.patch_dir, *rel.split("/"))
        if not os.path.isfile(path):
            return None
        return os.path.getsize(path), layout.sha256_of(path)


class _MirrorUrl:
    """A mirror's base URL; OSError when it cannot be reached."""

    def __init__(self, base_url):
        self.base = base_url.rstrip("/") + "/" + PATCH_FOLDER + "/"

    def _get(self, rel, consume):
        try:
            with urllib.request.urlopen(self.base + urllib.parse.quote(rel), timeout=60) as response:
                return consume(response)
        except urllib.error.HTTPError as error:
            if error.code == 404:
                return None
            raise OSError("%s: status %d" % (rel, error.code))

    def read(self, rel):
        return self._get(rel, lambda response: response.read())

    def measure(self, rel):
        def consume(response):
            digest = hashlib.sha256()
            size = 0
            for block in iter(lambda: response.read(layout.CHUNK), b""):
                digest.update(block)
                size += len(block)
            return size, digest.hexdigest()
        return self._get(rel, consume)


def _check_mirror(where, data, signature, wanted):
    """Problems of the mirror `where` (a folder or a URL) against the folder's
    current manifest `data`, its `signature` and its `wanted` locations."""
    if where.startswith(("http://", "https://")):
        mirror = _MirrorUrl(where)
    elif os.path.isdir(where):
        mirror = _MirrorFolder(where)
    else:
        return ["mirror %s: neither a folder nor an http(s) URL" % where]
    problems = []
    try:
        served = mirror.read(MANIFEST_NAME)
        if served is None:
            return ["mirror %s: %s missing" % (where, MANIFEST_NAME)]
        if served != data:
            return ["mirror %s: %s is not the one published here" % (where, MANIFEST_NAME)]
        if signature is not None and mirror.read(SIGNATURE_NAME) != signature:
            problems.append("mirror %s: %s is not the one published here" % (where, SIGNATURE_NAME))
        for url, size, sha256 in wanted:
            found = mirror.measure(url)
            if found is None:
                problems.append("mirror %s: %s missing" % (where, url))
            elif (size is not None and found[0] != size) or found[1] != sha256:
                problems.append("mirror %s: %s is not the manifest's file" % (where, url))
    except OSError as error:
        problems.append("mirror %s: cannot be read: %s" % (where, error))
    return problems


def check(out_dir, public_key=None, mirrors=()):
    """(problems, summary lines) of the published folder's current release,
    and of each mirror (a folder or a URL) against it."""
    patch_dir = os.path.join(out_dir, PATCH_FOLDER)
    manifest_path = os.path.join(patch_dir, MANIFEST_NAME)
    if not os.path.isfile(manifest_path):
        return ["no %s in %s" % (MANIFEST_NAME, patch_dir)], []
    try:
        data, manifest = layout.read_manifest(manifest_path)
    except (layout.LayoutError, OSError) as error:
        return [str(error)], []
    problems = []
    wanted = [(e.get("url", ""), e.get("size"), e.get("sha256")) for e in manifest.get("files", [])]
    wanted += [(form["url"], form.get("size"), form.get("sha256"))
               for e in manifest.get("files", []) for form in layout.form_entries(e)]
    wanted += [(b.get("name", ""), b.get("size"), b.get("sha256")) for b in manifest.get("bundles", [])]
    if manifest.get("patcherUrl") and manifest.get("patcherSha256"):
        wanted.append((manifest["patcherUrl"], None, manifest["patcherSha256"]))
    checked = []
    seen = set()
    for url, size, sha256 in wanted:
        if (url, size, sha256) in seen:
            continue
        seen.add((url, size, sha256))
        checked.append((url, size, sha256))
        refusal = path_rule.refusal(url, installed=False)
        path = os.path.join(patch_dir, *url.split("/"))
        if refusal or not url:
            problems.append("%r: not a location the launcher fetches (%s)" % (url, refusal or "empty"))
        elif not os.path.isfile(path):
            problems.append("%s: missing" % url)
        elif size is not None and os.path.getsize(path) != size:
            problems.append("%s: %d bytes, the manifest says %d" % (url, os.path.getsize(path), size))
        elif layout.sha256_of(path) != sha256:
            problems.append("%s: its SHA-256 is not the manifest's" % url)
    signature = None
    signature_path = os.path.join(patch_dir, SIGNATURE_NAME)
    if os.path.isfile(signature_path):
        with open(signature_path, "rb") as stream:
            signature = stream.read()
    lines = ["version %s: %d location(s) checked" % (manifest.get("version"), len(checked))]
    if public_key:
        if signature is None:
            problems.append("%s: missing" % SIGNATURE_NAME)
        elif not signing.verifies(data, signature, public_key):
            problems.append("%s: does not verify with %s" % (SIGNATURE_NAME, public_key))
        else:
            lines.append("signature verifies with %s" % public_key)
    else:
        lines.append("signature %s (not verified: no --public-key)" %
                     ("present" if signature is not None else "absent"))
    for where in mirrors:
        found = _check_mirror(where, data, signature,
                              [item for item in checked
                               if item[0] and not path_rule.refusal(item[0], installed=False)])
        problems += found
        if not found:
            lines.append("mirror %s: the same %d location(s), manifest and signature" % (where, len(checked)))
    return problems, lines


def _old_layout_files(patch_dir, referenced, patchers):
    """The files of the patch/<path> layout (outside objects/ and releases/,
    other than the current links) that no kept manifest names, nor are the
    stable copy of a published patcher (digest in `patchers`). Names
    starting with "." (a publication's temporary files) are left alone."""
    found = []
    top = {layout.OBJECTS, layout.RELEASES, layout.CURRENT, MANIFEST_NAME, SIGNATURE_NAME}
    for folder, dirs, files in os.walk(patch_dir):
        rel_folder = os.path.relpath(folder, patch_dir).replace(os.sep, "/")
        if rel_folder == ".":
            dirs[:] = [d for d in dirs if d not in top]
            files = [f for f in files if f not in top]
        dirs[:] = [d for d in dirs if not d.startswith(".")]
        for name in files:
            path = os.path.join(folder, name)
            url = name if rel_folder == "." else rel_folder + "/" + name
            if name.startswith(".") or url in referenced or os.path.islink(path) or not os.path.isfile(path):
                continue
            if patchers and layout.sha256_of(path) in patchers:
                continue
            found.append(url)
    return found


def _remove_empty_folders(patch_dir, urls):
    """Removes the folders the removed `urls` leave empty, deepest first."""
    folders = set()
    for url in urls:
        parts = url.split("/")[:-1]
        for depth in range(len(parts), 0, -1):
            folders.add("/".join(parts[:depth]))
    for rel in sorted(folders, key=lambda f: f.count("/"), reverse=True):
        try:
            os.rmdir(os.path.join(patch_dir, *rel.split("/")))
        except OSError:
            pass   # not empty: something else lives there


def prune(out_dir, keep, dry_run=False):
    """Removes the objects no release among the `keep` newest (nor the current
    one) names, and the files of the older patch/<path> layout that none of
    them names; returns (kept release names, removed object urls, removed
    old-layout urls)."""
    patch_dir = os.path.join(out_dir, PATCH_FOLDER)
    releases = layout.published_releases(patch_dir)
    numbered = sorted((name for name in releases if name.lstrip("-").isdigit()), key=int, reverse=True)
    kept = numbered[:keep]
    current = os.path.join(patch_dir, MANIFEST_NAME)
    if not os.path.isfile(current):
        raise PublishError("no current release in %s: nothing is pruned" % patch_dir)
    manifests = [layout.read_manifest(current)[1]] + [releases[name] for name in kept]
    referenced = set()
    for manifest in manifests:
        referenced.update(layout.object_urls(manifest))
    # The stable copy of a patcher (the web site's download link) is kept
    # while any kept manifest, pruned or not, announces that patcher.
    patchers = {m.get("patcherSha256") for m in manifests + list(releases.values())
                if isinstance(m.get("patcherSha256"), str)}
    removed = []
    objects = os.path.join(patch_dir, layout.OBJECTS)
    for folder, _, files in os.walk(objects):
        for name in files:
            url = os.path.relpath(os.path.join(folder, name), patch_dir).replace(os.sep, "/")
            if not layout.is_object_url(url) or url in referenced:
                continue
            removed.append(url)
            if not dry_run:
                os.remove(os.path.join(folder, name))
    old_files = sorted(_old_layout_files(patch_dir, referenced, patchers), key=os.fsencode)
    if not dry_run:
        for url in old_files:
            os.remove(os.path.join(patch_dir, *url.split("/")))
        _remove_empty_folders(patch_dir, old_files)
    return kept, sorted(removed), old_files


def parse_size(text):
    """"536870912", "512M", "1G" -> bytes."""
    units = {"K": 1 << 10, "M": 1 << 20, "G": 1 << 30}
    text = text.strip().upper().removesuffix("IB").removesuffix("B")
    scale = units.get(text[-1:], 1)
    try:
        value = int(text[:-1] if text[-1:] in units else text)
    except ValueError:
        raise argparse.ArgumentTypeError("not a size: %r" % text)
    if value < 0:
        raise argparse.ArgumentTypeError("a size cannot be negative")
    return value * scale


def publish_main(argv):
    parser = argparse.ArgumentParser(description="Publish a release folder as patch server files.",
                                     epilog="Also: publish_release.py check OUT_DIR | prune OUT_DIR --keep K")
    parser.add_argument("release_dir", help="the game files, as they are installed")
    parser.add_argument("out_dir", help="the server's document root (patch/ is made inside)")
    parser.add_argument("--version", type=int, required=True, help="content version of the release")
    parser.add_argument("--patcher-version", type=int, default=0,
                        help="build number of the newest patcher (default 0: none announced)")
    parser.add_argument("--patcher-url", default="",
                        help="a stable location below /patch/ for the newest patcher (default: none)")
    parser.add_argument("--patcher-file", default=None, metavar="FILE",
                        help="the newest patcher, published as an object and copied to patch/<patcher-url>; "
                             "its SHA-256 is published as patcherSha256")
    parser.add_argument("--link", action="store_true",
                        help="hard-link the objects to the release files instead of copying them when "
                             "possible (the release files must then never be edited in place)")
    parser.add_argument("--plain", action="store_true",
                        help="write version.json and its signature as plain files instead of links to "
                             "the current release (for hosts without symbolic links)")
    parser.add_argument("--bundle", action="append", default=[], metavar="NAME=PATTERN[,PATTERN...]",
                        help="also pack the matching files into the zip bundle NAME (repeatable)")
    parser.add_argument("--stored", action="store_true",
                        help="store the files in the bundles uncompressed (default: deflated)")
    parser.add_argument("--sign-key", default=None, metavar="KEY",
                        help="the publisher's private key (PEM, ECDSA P-256): writes the detached "
                             "signature of version.json beside it as version.json.sig")
    parser.add_argument("--news", default=None, metavar="FILE",
                        help="the news document, checked and published as api/news.json")
    parser.add_argument("--mirror", action="append", default=[], metavar="URL",
                        help="an https server with the same layout, listed in the manifest (repeatable)")
    parser.add_argument("--deltas", type=int, default=zstd_forms.DEFAULT_DELTAS, metavar="K",
                        help="make zstd patches of each changed file from its versions in the last K releases "
                             "published in OUT_DIR (default %(default)s, 0 for none)")
    parser.add_argument("--delta-max-size", type=parse_size, default=zstd_forms.DEFAULT_DELTA_MAX_SIZE,
                        metavar="BYTES", help="no patch of a file (or from a version) larger than this "
                        "(default 512M; K, M, G suffixes)")
    parser.add_argument("--no-compressed", dest="compressed", action="store_false",
                        help="publish no zstd-compressed copies of the files")
    parser.add_argument("--jobs", type=int, default=None, metavar="N",
                        help="zstd processes at once (default: the cores, at most 4)")
    parser.add_argument("--expires-days", type=int, default=None, metavar="DAYS",
                        help="write the manifest's expiry DAYS days from now (1 to 3650): launchers refuse it "
                             "after that (default: none)")
    args = parser.parse_args(argv)
    if args.expires_days is not None and not 1 <= args.expires_days <= 3650:
        parser.error("--expires-days must be 1 to 3650 days")
    for name, value in (("--version", args.version), ("--patcher-version", args.patcher_version)):
        if not -2**31 <= value < 2**31:
            parser.error("%s must fit in 32 bits" % name)
    try:
        manifest = publish(args.release_dir, args.out_dir, args.version, args.patcher_version,
                           args.patcher_url, args.link, args.bundle, args.stored, args.patcher_file,
                           args.sign_key, args.news, args.plain, mirrors=args.mirror, deltas=args.deltas,
                           delta_max_size=args.delta_max_size, compressed=args.compressed, jobs=args.jobs,
                           expires_in_days=args.expires_days)
    except (PublishError, layout.LayoutError, signing.SigningError, zstd_forms.FormsError, OSError) as error:
        print("publish_release: %s" % error, file=sys.stderr)
        return 1
    total = sum(entry["size"] for entry in manifest["files"])
    print("published version %d: %d files, %d bytes, %d bundle(s), in %s" %
          (args.version, len(manifest["files"]), total, len(manifest["bundles"]),
           os.path.join(args.out_dir, PATCH_FOLDER)))
    compressed = [e for e in manifest["files"] if "compressed" in e]
    deltas = [d for e in manifest["files"] for d in e.get("deltas", [])]
    if compressed or deltas:
        print("%d compressed cop%s (%d bytes for %d), %d patch(es) (%d bytes)" %
              (len(compressed), "y" if len(compressed) == 1 else "ies",
               sum(e["compressed"]["size"] for e in compressed), sum(e["size"] for e in compressed),
               len(deltas), sum(d["size"] for d in deltas)))
    if manifest.get("patcherUrl") and args.patcher_version > 0:
        print("note: launchers fetch a new patcher only over https; a launcher whose BaseUrl is "
              "http:// never uses build %d" % args.patcher_version)
    return 0


def check_main(argv):
    parser = argparse.ArgumentParser(prog="publish_release.py check",
                                     description="Check the release a published folder serves.")
    parser.add_argument("out_dir")
    parser.add_argument("--public-key", default=None, metavar="PUB",
                        help="the PEM public key the launcher is built with")
    parser.add_argument("--mirror", action="append", default=[], metavar="FOLDER_OR_URL",
                        help="a mirror's document root or base URL, checked to serve the same release "
                             "(repeatable)")
    args = parser.parse_args(argv)
    problems, lines = check(args.out_dir, args.public_key, args.mirror)
    return layout.report_check(problems, lines)


def prune_main(argv):
    parser = argparse.ArgumentParser(prog="publish_release.py prune",
                                     description="Remove the objects the newest releases do not name.")
    parser.add_argument("out_dir")
    parser.add_argument("--keep", type=int, required=True, metavar="K",
                        help="how many of the newest releases keep their objects (at least 1)")
    parser.add_argument("--dry-run", action="store_true", help="say what would go, remove nothing")
    args = parser.parse_args(argv)
    if args.keep < 1:
        parser.error("--keep must be at least 1")
    try:
        kept, removed, old_files = prune(args.out_dir, args.keep, args.dry_run)
    except (PublishError, layout.LayoutError, OSError) as error:
        print("publish_release: %s" % error, file=sys.stderr)
        return 1
    verb = "would remove" if args.dry_run else "removed"
    print("releases kept: %s; %s %d object(s)" % (", ".join(kept) or "none", verb, len(removed)))
    if old_files:
        print("%s %d file(s) of the patch/<path> layout that no kept release names" % (verb, len(old_files)))
    if args.dry_run:
        for url in removed + old_files:
            print("  %s/%s" % (PATCH_FOLDER, url))
    return 0


def main(argv):
    commands = {"check": check_main, "prune": prune_main, "publish": publish_main}
    commands.update(metadata_commands.COMMANDS)
    if argv and argv[0] in commands:
        return commands[argv[0]](argv[1:])
    return publish_main(argv)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
