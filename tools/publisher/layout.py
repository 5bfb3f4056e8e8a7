"""The published folder (OUT/patch):

    objects/<2 hex>/<sha256>      every file, bundle, patcher, compressed copy
                                  and patch, named by its content, never
                                  rewritten
    releases/<version>/version.json (+ .sig)
                                  the manifest of each published release
    current -> releases/<version> the release being served
    version.json -> current/version.json, version.json.sig -> current/version.json.sig

The launcher asks for version.json, version.json.sig and the objects the
manifest names. Switching `current` is one rename, so the manifest and its
signature always come from the same release. Without symbolic links (plain
mode) the two files are copies, replaced one after the other."""

import hashlib
import json
import os
import shutil
import sys
import tempfile

MANIFEST_NAME = "version.json"
SIGNATURE_NAME = MANIFEST_NAME + ".sig"
PATCH_FOLDER = "patch"
OBJECTS = "objects"
RELEASES = "releases"
CURRENT = "current"
CHUNK = 1 << 20


class LayoutError(Exception):
    pass


def sha256_of(path):
    digest = hashlib.sha256()
    with open(path, "rb") as stream:
        for block in iter(lambda: stream.read(CHUNK), b""):
            digest.update(block)
    return digest.hexdigest()


def object_url(sha256):
    """The object's location below patch/, as the manifest names it."""
    return "%s/%s/%s" % (OBJECTS, sha256[:2], sha256)


def is_object_url(url):
    parts = url.split("/")
    return (len(parts) == 3 and parts[0] == OBJECTS and len(parts[2]) == 64 and
            parts[1] == parts[2][:2] and all(c in "0123456789abcdef" for c in parts[2]))


def _fsync_file(path):
    with open(path, "rb") as stream:
        os.fsync(stream.fileno())


def _temp_beside(path, prefix=".tmp-"):
    handle, temp = tempfile.mkstemp(prefix=prefix, dir=os.path.dirname(path))
    return handle, temp


def write_file_atomically(path, data):
    """`data` at `path`, readable by the web server, in one rename."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    handle, temp = _temp_beside(path)
    try:
        with os.fdopen(handle, "wb") as stream:
            stream.write(data)
            stream.flush()
            os.fsync(stream.fileno())
        os.chmod(temp, 0o644)
        os.replace(temp, path)
    except BaseException:
        if os.path.lexists(temp):
            os.remove(temp)
        raise


def put_object(patch_dir, source, sha256, link=False):
    """Places the file `source` (of digest `sha256`) as its object unless it is
    there already; returns the object's url."""
    url = object_url(sha256)
    target = os.path.join(patch_dir, *url.split("/"))
    if os.path.isfile(target) and os.path.getsize(target) == os.path.getsize(source):
        return url
    os.makedirs(os.path.dirname(target), exist_ok=True)
    handle, temp = _temp_beside(target)
    os.close(handle)
    try:
        linked = False
        if link:
            os.remove(temp)
            try:
                os.link(source, temp)
                linked = True
            except OSError:
                pass
        if not linked:
            shutil.copyfile(source, temp)
            os.chmod(temp, 0o644)
            _fsync_file(temp)
        os.replace(temp, target)
    except BaseException:
        if os.path.lexists(temp):
            os.remove(temp)
        raise
    return url


def adopt_object(patch_dir, temp):
    """Moves the finished file `temp` (inside patch_dir) to its object; returns
    (url, sha256, size)."""
    sha256 = sha256_of(temp)
    size = os.path.getsize(temp)
    url = object_url(sha256)
    target = os.path.join(patch_dir, *url.split("/"))
    os.makedirs(os.path.dirname(target), exist_ok=True)
    os.chmod(temp, 0o644)
    _fsync_file(temp)
    os.replace(temp, target)
    return url, sha256, size


def release_dir(patch_dir, name):
    return os.path.join(patch_dir, RELEASES, str(name))


def read_manifest(path):
    with open(path, "rb") as stream:
        data = stream.read()
    try:
        return data, json.loads(data.decode("utf-8", "surrogateescape"))
    except ValueError as error:
        raise LayoutError("%s is not a manifest: %s" % (path, error))


def form_entries(entry):
    """The compressed copy and patches a file entry lists (well-formed ones)."""
    forms = [entry.get("compressed")] + list(entry.get("deltas") or [])
    return [form for form in forms if isinstance(form, dict) and isinstance(form.get("url"), str)]


def object_urls(manifest):
    """Every location below patch/ that the manifest names."""
    urls = []
    for entry in manifest.get("files", []):
        urls.append(entry.get("url", ""))
        for form in form_entries(entry):
            urls.append(form.get("url", ""))
    urls += [bundle.get("name", "") for bundle in manifest.get("bundles", [])]
    if manifest.get("patcherSha256") and manifest.get("patcherUrl"):
        urls.append(manifest["patcherUrl"])
    return [url for url in urls if url]


def _read(path):
    try:
        with open(path, "rb") as stream:
            return stream.read()
    except FileNotFoundError:
        return None


def _link_atomically(path, target):
    """Makes `path` a symbolic link to `target`, replacing what is there in one rename."""
    temp = os.path.join(os.path.dirname(path), ".tmp-link-%d-%s" % (os.getpid(), os.path.basename(path)))
    if os.path.lexists(temp):
        os.remove(temp)
    os.symlink(target, temp)
    try:
        os.replace(temp, path)
    except BaseException:
        if os.path.lexists(temp):
            os.remove(temp)
        raise


def _refuse_other_manifest(name, existing, data):
    if existing is not None and existing != data:
        raise LayoutError("release %s is already published with another manifest: publish under a new "
                          "version number" % name)


def _served_version(data):
    try:
        return json.loads(data.decode("utf-8", "surrogateescape"))["version"]
    except (ValueError, KeyError, TypeError):
        return None


def _keep_release(patch_dir, name, data, signature, step):
    """releases/<name>/ with the manifest and its signature. A release of that
    name with the same manifest only gets the new signature (a re-signing);
    one with another manifest is refused."""
    folder = release_dir(patch_dir, name)
    existing = _read(os.path.join(folder, MANIFEST_NAME))
    if existing is not None:
        _refuse_other_manifest(name, existing, data)
        if signature is not None and _read(os.path.join(folder, SIGNATURE_NAME)) != signature:
            step("release signature")
            write_file_atomically(os.path.join(folder, SIGNATURE_NAME), signature)
        return
    os.makedirs(os.path.dirname(folder), exist_ok=True)
    staging = tempfile.mkdtemp(prefix=".tmp-release-", dir=os.path.dirname(folder))
    try:
        write_file_atomically(os.path.join(staging, MANIFEST_NAME), data)
        if signature is not None:
            write_file_atomically(os.path.join(staging, SIGNATURE_NAME), signature)
        os.chmod(staging, 0o755)
        step("release folder")
        os.rename(staging, folder)
    except BaseException:
        shutil.rmtree(staging, ignore_errors=True)
        raise


def _adopt_plain_release(patch_dir, step):
    """A folder published without links (or by an older publisher) has its
    manifest as a plain file: kept as a release and served through the links
    first, so that the switch to the links changes no byte served."""
    manifest_path = os.path.join(patch_dir, MANIFEST_NAME)
    if not os.path.isfile(manifest_path) or os.path.islink(manifest_path):
        return
    data = _read(manifest_path)
    signature = _read(os.path.join(patch_dir, SIGNATURE_NAME))
    try:
        name = int(json.loads(data.decode("utf-8", "surrogateescape"))["version"])
    except (ValueError, KeyError, TypeError):
        name = "unnamed-" + hashlib.sha256(data).hexdigest()[:16]
    folder = release_dir(patch_dir, name)
    if _read(os.path.join(folder, MANIFEST_NAME)) != data:
        if os.path.exists(folder):
            name = "unnamed-" + hashlib.sha256(data).hexdigest()[:16]
        _keep_release(patch_dir, name, data, signature, step)
    step("current")
    _link_atomically(os.path.join(patch_dir, CURRENT), "%s/%s" % (RELEASES, name))
    _link_pair(patch_dir, step)


def make_current(patch_dir, version, data, signature, plain=False, step=lambda name: None):
    """Keeps the release under its version's name, then makes it the one served."""
    patch_dir = os.path.abspath(patch_dir)
    # The manifest served now may be kept under no release folder (a folder
    # published by an older publisher, or copied without releases/): a
    # launcher that installed it refuses other bytes under its number.
    served = _read(os.path.join(patch_dir, MANIFEST_NAME))
    if served is not None and _served_version(served) == version and not isinstance(version, bool):
        _refuse_other_manifest(version, served, data)
    if not plain:
        _adopt_plain_release(patch_dir, step)
    _keep_release(patch_dir, version, data, signature, step)
    if plain:
        # Two renames: between them the pair does not match (the launcher then
        # plays offline once). The manifest goes first; without a signature
        # the old one is removed.
        # A rename replaces a link itself, never what it points to.
        step(MANIFEST_NAME)
        write_file_atomically(os.path.join(patch_dir, MANIFEST_NAME), data)
        step(SIGNATURE_NAME)
        signature_path = os.path.join(patch_dir, SIGNATURE_NAME)
        if signature is not None:
            write_file_atomically(signature_path, signature)
        elif os.path.lexists(signature_path):
            os.remove(signature_path)
        if os.path.islink(os.path.join(patch_dir, CURRENT)):   # left by an earlier linked publication
            _link_atomically(os.path.join(patch_dir, CURRENT), "%s/%s" % (RELEASES, version))
        return
    step("current")
    _link_atomically(os.path.join(patch_dir, CURRENT), "%s/%s" % (RELEASES, version))
    _link_pair(patch_dir, step)


def _link_pair(patch_dir, step):
    # The signature first: in a new folder a signature without its manifest
    # serves no release, as before.
    for file_name in (SIGNATURE_NAME, MANIFEST_NAME):
        path = os.path.join(patch_dir, file_name)
        target = "%s/%s" % (CURRENT, file_name)
        if os.path.islink(path) and os.readlink(path) == target:
            continue
        step(file_name + " link")
        _link_atomically(path, target)


def published_releases(patch_dir):
    """{name: manifest} of every kept release (unreadable ones skipped)."""
    found = {}
    folder = os.path.join(patch_dir, RELEASES)
    if not os.path.isdir(folder):
        return found
    for name in os.listdir(folder):
        path = os.path.join(folder, name, MANIFEST_NAME)
        if name.startswith(".") or not os.path.isfile(path):
            continue
        try:
            found[name] = read_manifest(path)[1]
        except LayoutError:
            continue
    return found


def report_check(problems, lines):
    """Prints a check's lines, then its problems on stderr and a verdict; the
    exit status of the check."""
    for line in lines:
        print(line)
    for problem in problems:
        print("publish_release: %s" % problem, file=sys.stderr)
    print("ok" if not problems else "%d problem(s)" % len(problems))
    return 1 if problems else 0
