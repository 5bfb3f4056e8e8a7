"""The signed metadata the launcher checks before a manifest: roots (which
keys sign for each role, how many must), the timestamp (the digest, size and
version of the current version.json, expiring in days), and the detached
signatures of each file, "<name>.sigs":
{"signatures": [{"keyid": "<sha256 of the key's DER>", "sig": "<base64 DER>"}]}.
Every signature covers the file's bytes exactly as served."""

import base64
import datetime
import hashlib
import json
import os
import subprocess
import tempfile

from publisher import layout, signing

ROOT_FOLDER = "root"
TIMESTAMP_NAME = "timestamp.json"
SIGNATURES_SUFFIX = ".sigs"
ROLES = ("root", "timestamp", "release")


class MetadataError(Exception):
    pass


def utc_text(moment):
    return moment.strftime("%Y-%m-%dT%H:%M:%SZ")


def utc_now():
    return datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)


def _public_der(key_file, private):
    args = ["openssl", "pkey", "-in", key_file, "-outform", "DER"]
    args += ["-pubout"] if private else ["-pubin"]
    done = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    if done.returncode != 0 or not done.stdout:
        raise MetadataError("openssl cannot read the %s key %s" % ("private" if private else "public", key_file))
    return done.stdout


def _pem_of_der(der):
    body = base64.b64encode(der).decode()
    lines = [body[i:i + 64] for i in range(0, len(body), 64)]
    return "-----BEGIN PUBLIC KEY-----\n" + "\n".join(lines) + "\n-----END PUBLIC KEY-----\n"


def key_id_of_public(pub_file):
    return hashlib.sha256(_public_der(pub_file, private=False)).hexdigest()


def key_id_of_private(key_file):
    return hashlib.sha256(_public_der(key_file, private=True)).hexdigest()


def make_key(prefix):
    """PREFIX.pem (private, readable by its owner only) and PREFIX.pub.pem; returns the key id."""
    private, public = prefix + ".pem", prefix + ".pub.pem"
    for path in (private, public):
        if os.path.exists(path):
            raise MetadataError("%s exists: a key is never overwritten" % path)
    old = os.umask(0o077)
    try:
        done = subprocess.run(["openssl", "ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out", private],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    finally:
        os.umask(old)
    if done.returncode != 0:
        raise MetadataError("openssl could not make a key: %s" % done.stderr.decode("utf-8", "replace").strip())
    der = _public_der(private, private=True)
    with open(public, "w") as stream:
        stream.write(_pem_of_der(der))
    return hashlib.sha256(der).hexdigest()


def root_path(patch_dir, version):
    return os.path.join(patch_dir, ROOT_FOLDER, "%d.json" % version)


def root_versions(patch_dir):
    folder = os.path.join(patch_dir, ROOT_FOLDER)
    if not os.path.isdir(folder):
        return []
    names = (name[:-len(".json")] for name in os.listdir(folder) if name.endswith(".json"))
    return sorted(int(name) for name in names if name.isdigit())


def newest_root(patch_dir):
    """(version, document) of the newest published root, or None."""
    versions = root_versions(patch_dir)
    if not versions:
        return None
    with open(root_path(patch_dir, versions[-1]), "rb") as stream:
        return versions[-1], json.loads(stream.read().decode("utf-8"))


def make_root(patch_dir, version, expires_days, role_keys, thresholds):
    """Writes patch/root/<version>.json, unsigned: `role_keys` maps each role
    to its public key files, `thresholds` each role to its count."""
    if version < 2:
        raise MetadataError("root version 1 is the key built into the launcher: publish version 2 or more")
    versions = root_versions(patch_dir)
    if version in versions:
        raise MetadataError("root %d is already published: a root is never changed, make version %d" %
                            (version, versions[-1] + 1))
    expected = versions[-1] + 1 if versions else 2
    if version != expected:
        raise MetadataError("the next root is version %d (launchers walk the versions one by one)" % expected)
    keys, roles = {}, {}
    for role in ROLES:
        ids = []
        for pub in role_keys.get(role, []):
            key_id = key_id_of_public(pub)
            keys[key_id] = _pem_of_der(_public_der(pub, private=False))
            if key_id not in ids:
                ids.append(key_id)
        threshold = thresholds.get(role, 1)
        if not ids or not 1 <= threshold <= len(ids):
            raise MetadataError("role %s: %d key(s), threshold %d: the threshold must be from 1 to the "
                                "number of keys" % (role, len(ids), threshold))
        roles[role] = {"keys": ids, "threshold": threshold}
    document = {"type": "root", "version": version,
                "expires": utc_text(utc_now() + datetime.timedelta(days=expires_days)),
                "keys": keys, "roles": roles}
    data = (json.dumps(document, indent=2, sort_keys=True) + "\n").encode()
    layout.write_file_atomically(root_path(patch_dir, version), data)
    return data


def read_signatures(path):
    """The signatures of the envelope at `path` (an empty list when there is none)."""
    try:
        with open(path, "rb") as stream:
            document = json.loads(stream.read().decode("utf-8"))
    except FileNotFoundError:
        return []
    except ValueError as error:
        raise MetadataError("%s is no signature envelope: %s" % (path, error))
    return list(document.get("signatures", []))


def add_signatures(data, envelope_path, key_files, keep_existing=True):
    """Signs `data` with each key and writes the envelope, keeping the other
    keys' signatures (each key holder may sign on a machine of their own)
    unless the data changed. Returns the key ids that signed."""
    signatures = read_signatures(envelope_path) if keep_existing else []
    signed = []
    for key_file in key_files:
        key_id = key_id_of_private(key_file)
        sig = base64.b64encode(signing.sign(data, key_file)).decode()
        signatures = [entry for entry in signatures if entry.get("keyid") != key_id]
        signatures.append({"keyid": key_id, "sig": sig})
        signed.append(key_id)
    text = json.dumps({"signatures": signatures}, indent=2) + "\n"
    layout.write_file_atomically(envelope_path, text.encode())
    return signed


def valid_signers(data, envelope_path, role, root):
    """The key ids of `role` in `root` with a valid signature of `data`."""
    found = set()
    for entry in read_signatures(envelope_path):
        key_id = entry.get("keyid")
        if key_id in found or key_id not in root["roles"][role]["keys"]:
            continue
        pem = root["keys"].get(key_id)
        try:
            signature = base64.b64decode(entry.get("sig", ""), validate=True)
        except ValueError:
            continue
        if pem and _verifies(data, signature, pem):
            found.add(key_id)
    return found


def _verifies(data, signature, pem):
    handle, pub = tempfile.mkstemp(suffix=".pub.pem")
    try:
        with os.fdopen(handle, "w") as stream:
            stream.write(pem)
        return signing.verifies(data, signature, pub)
    finally:
        os.remove(pub)


def sign_root(patch_dir, version, key_files):
    """Adds signatures to root/<version>.json.sigs; returns (signed by the
    previous root's root keys, its threshold, by its own, its threshold),
    the previous root being the key built in for version 2 (not counted)."""
    path = root_path(patch_dir, version)
    with open(path, "rb") as stream:
        data = stream.read()
    root = json.loads(data.decode("utf-8"))
    add_signatures(data, path + SIGNATURES_SUFFIX, key_files)
    own = valid_signers(data, path + SIGNATURES_SUFFIX, "root", root)
    previous = None
    if version > 2:
        with open(root_path(patch_dir, version - 1), "rb") as stream:
            previous = json.loads(stream.read().decode("utf-8"))
    old = valid_signers(data, path + SIGNATURES_SUFFIX, "root", previous) if previous else None
    return (len(old) if old is not None else None,
            previous["roles"]["root"]["threshold"] if previous else None,
            len(own), root["roles"]["root"]["threshold"])


def served_manifest(patch_dir):
    with open(os.path.join(patch_dir, layout.MANIFEST_NAME), "rb") as stream:
        return stream.read()


def sign_release(patch_dir, key_files):
    """Signs the current version.json (the bytes served) into
    version.json.sigs; returns (valid release signatures, threshold) under the
    newest root, or None without one."""
    data = served_manifest(patch_dir)
    envelope = os.path.join(patch_dir, layout.MANIFEST_NAME + SIGNATURES_SUFFIX)
    existing = read_signatures(envelope)
    # Signatures of other bytes (the previous release) are dropped.
    keep = bool(existing) and _envelope_matches(data, envelope, patch_dir)
    add_signatures(data, envelope, key_files, keep_existing=keep)
    newest = newest_root(patch_dir)
    if newest is None:
        return None
    root = newest[1]
    return len(valid_signers(data, envelope, "release", root)), root["roles"]["release"]["threshold"]


def _envelope_matches(data, envelope, patch_dir):
    newest = newest_root(patch_dir)
    if newest is None:
        return False
    return bool(valid_signers(data, envelope, "release", newest[1]))


def refresh_timestamp(patch_dir, key_files, expires_days):
    """Writes timestamp.json naming the current version.json, one version above
    the last, issued now, and signs it; returns the document."""
    data = served_manifest(patch_dir)
    manifest = json.loads(data.decode("utf-8"))
    path = os.path.join(patch_dir, TIMESTAMP_NAME)
    version = 1
    try:
        with open(path, "rb") as stream:
            version = int(json.loads(stream.read().decode("utf-8"))["version"]) + 1
    except FileNotFoundError:
        pass
    except (ValueError, KeyError, TypeError) as error:
        raise MetadataError("%s cannot be read (%s): remove it only if no launcher has seen it" % (path, error))
    now = utc_now()
    document = {"type": "timestamp", "version": version, "issued": utc_text(now),
                "expires": utc_text(now + datetime.timedelta(days=expires_days)),
                "release": {"version": manifest.get("version", 0), "size": len(data),
                            "sha256": hashlib.sha256(data).hexdigest()}}
    text = (json.dumps(document, indent=2, sort_keys=True) + "\n").encode()
    # The signatures first: a launcher between the two renames sees the old
    # timestamp with new signatures and tries again at its next start.
    signatures = []
    for key_file in key_files:
        signatures.append({"keyid": key_id_of_private(key_file),
                           "sig": base64.b64encode(signing.sign(text, key_file)).decode()})
    layout.write_file_atomically(path + SIGNATURES_SUFFIX,
                                 (json.dumps({"signatures": signatures}, indent=2) + "\n").encode())
    layout.write_file_atomically(path, text)
    return document


def _parse_time(text):
    return datetime.datetime.strptime(text, "%Y-%m-%dT%H:%M:%SZ").replace(tzinfo=datetime.timezone.utc)


def _read_bytes(path):
    try:
        with open(path, "rb") as stream:
            return stream.read()
    except FileNotFoundError:
        return None


def check_metadata(patch_dir, built_in_public_key, now=None):
    """What a launcher built with `built_in_public_key` would say of the
    served metadata: (problems, lines). Walks the roots from the built-in key,
    then checks the timestamp and the release signatures."""
    now = now or utc_now()
    problems, lines = [], []
    built_in_id = key_id_of_public(built_in_public_key)
    with open(built_in_public_key) as stream:
        pem = stream.read()
    trusted = {"version": 1, "keys": {built_in_id: pem},
               "roles": {role: {"keys": [built_in_id], "threshold": 1} for role in ROLES}}
    for version in root_versions(patch_dir):
        if version != trusted["version"] + 1:
            problems.append("root %d follows root %d: launchers stop at the gap" % (version, trusted["version"]))
            break
        path = root_path(patch_dir, version)
        data = _read_bytes(path)
        try:
            root = json.loads(data.decode("utf-8"))
            old = valid_signers(data, path + SIGNATURES_SUFFIX, "root", trusted)
            own = valid_signers(data, path + SIGNATURES_SUFFIX, "root", root)
        except (ValueError, KeyError, TypeError, MetadataError) as error:
            problems.append("root %d cannot be read: %s" % (version, error))
            break
        need_old, need_own = trusted["roles"]["root"]["threshold"], root["roles"]["root"]["threshold"]
        lines.append("root %d: %d of %d of root %d's root keys, %d of %d of its own" %
                     (version, len(old), need_old, version - 1, len(own), need_own))
        if len(old) < need_old or len(own) < need_own:
            problems.append("root %d is not signed enough: launchers stay at root %d" % (version, version - 1))
            break
        trusted = root
    if trusted["version"] > 1:
        expires = _parse_time(trusted["expires"])
        lines.append("newest root %d expires %s" % (trusted["version"], trusted["expires"]))
        if expires <= now:
            problems.append("root %d has expired: no launcher installs anything" % trusted["version"])
    timestamp_path = os.path.join(patch_dir, TIMESTAMP_NAME)
    text = _read_bytes(timestamp_path)
    if text is None:
        if trusted["version"] > 1:
            problems.append("no timestamp.json: launchers that trust root %d install nothing" % trusted["version"])
        else:
            lines.append("no timestamp.json: launchers take version.json.sig under their built-in key")
        return problems, lines
    manifest = served_manifest(patch_dir)
    try:
        timestamp = json.loads(text.decode("utf-8"))
        signers = valid_signers(text, timestamp_path + SIGNATURES_SUFFIX, "timestamp", trusted)
        named = timestamp["release"]
        expires = _parse_time(timestamp["expires"])
    except (ValueError, KeyError, TypeError, MetadataError) as error:
        problems.append("timestamp.json cannot be read: %s" % error)
        return problems, lines
    need = trusted["roles"]["timestamp"]["threshold"]
    lines.append("timestamp %s: %d of %d signatures, expires %s" %
                 (timestamp.get("version"), len(signers), need, timestamp["expires"]))
    if len(signers) < need:
        problems.append("timestamp.json is not signed enough")
    if expires <= now:
        problems.append("timestamp.json has expired: renew it (publish_release.py timestamp)")
    if (named.get("size"), named.get("sha256")) != (len(manifest), hashlib.sha256(manifest).hexdigest()):
        problems.append("timestamp.json names another version.json: renew it (publish_release.py timestamp)")
    envelope = os.path.join(patch_dir, layout.MANIFEST_NAME + SIGNATURES_SUFFIX)
    signers = valid_signers(manifest, envelope, "release", trusted)
    need = trusted["roles"]["release"]["threshold"]
    lines.append("version.json: %d of %d release signatures" % (len(signers), need))
    if len(signers) < need:
        problems.append("version.json is not signed enough by the release keys (publish_release.py sign-release)")
    return problems, lines
