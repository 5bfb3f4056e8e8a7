"""The publisher's commands for signed metadata (publish_release.py KEYWORD ...):

    make-key PREFIX
    make-root OUT_DIR --version N [--expires-days D]
              --root-key PUB... [--root-threshold T]
              --timestamp-key PUB... [--timestamp-threshold T]
              --release-key PUB... [--release-threshold T]
    sign-root OUT_DIR N --key KEY...
    sign-release OUT_DIR --key KEY...
    timestamp OUT_DIR --key KEY... [--expires-days D]
    check-metadata OUT_DIR --public-key PUB

docs/publishing.md says which keys stay offline and how to rotate them."""

import argparse
import os
import sys

from publisher import layout, metadata, signing

ERRORS = (metadata.MetadataError, layout.LayoutError, signing.SigningError, OSError, ValueError)


def _fail(error):
    print("publish_release: %s" % error, file=sys.stderr)
    return 1


def make_key_main(argv):
    parser = argparse.ArgumentParser(prog="publish_release.py make-key",
                                     description="Make an ECDSA P-256 key pair: PREFIX.pem and PREFIX.pub.pem.")
    parser.add_argument("prefix")
    args = parser.parse_args(argv)
    try:
        key_id = metadata.make_key(args.prefix)
    except ERRORS as error:
        return _fail(error)
    print("key %s: %s.pem (keep it secret), %s.pub.pem" % (key_id, args.prefix, args.prefix))
    return 0


def make_root_main(argv):
    parser = argparse.ArgumentParser(prog="publish_release.py make-root",
                                     description="Write the next root (patch/root/N.json), to be signed.")
    parser.add_argument("out_dir")
    parser.add_argument("--version", type=int, required=True)
    parser.add_argument("--expires-days", type=int, default=365)
    for role in metadata.ROLES:
        parser.add_argument("--%s-key" % role, action="append", default=[], required=True, metavar="PUB")
        parser.add_argument("--%s-threshold" % role, type=int, default=1, metavar="T")
    args = parser.parse_args(argv)
    patch_dir = os.path.join(args.out_dir, layout.PATCH_FOLDER)
    role_keys = {role: getattr(args, "%s_key" % role) for role in metadata.ROLES}
    thresholds = {role: getattr(args, "%s_threshold" % role) for role in metadata.ROLES}
    try:
        metadata.make_root(patch_dir, args.version, args.expires_days, role_keys, thresholds)
    except ERRORS as error:
        return _fail(error)
    print("root %d written: sign it with the root keys of root %d and with its own (sign-root)" %
          (args.version, args.version - 1))
    return 0


def sign_root_main(argv):
    parser = argparse.ArgumentParser(prog="publish_release.py sign-root",
                                     description="Add signatures to patch/root/N.json.sigs.")
    parser.add_argument("out_dir")
    parser.add_argument("version", type=int)
    parser.add_argument("--key", action="append", required=True, metavar="KEY")
    args = parser.parse_args(argv)
    patch_dir = os.path.join(args.out_dir, layout.PATCH_FOLDER)
    try:
        old, old_threshold, own, own_threshold = metadata.sign_root(patch_dir, args.version, args.key)
    except ERRORS as error:
        return _fail(error)
    if old is None:
        print("root %d: %d of %d of its own root keys; the key built into the launchers (root 1) must "
              "sign it too" % (args.version, own, own_threshold))
    else:
        print("root %d: %d of %d of root %d's root keys, %d of %d of its own" %
              (args.version, old, old_threshold, args.version - 1, own, own_threshold))
    return 0


def sign_release_main(argv):
    parser = argparse.ArgumentParser(prog="publish_release.py sign-release",
                                     description="Sign the current version.json into version.json.sigs.")
    parser.add_argument("out_dir")
    parser.add_argument("--key", action="append", required=True, metavar="KEY")
    args = parser.parse_args(argv)
    patch_dir = os.path.join(args.out_dir, layout.PATCH_FOLDER)
    try:
        counted = metadata.sign_release(patch_dir, args.key)
    except ERRORS as error:
        return _fail(error)
    if counted is None:
        print("version.json signed (no root published: launchers know only their built-in key)")
        return 0
    valid, threshold = counted
    print("version.json: %d of %d release signatures%s" %
          (valid, threshold, "" if valid >= threshold else ": more release keys must sign"))
    return 0 if valid >= threshold else 2


def timestamp_main(argv):
    parser = argparse.ArgumentParser(prog="publish_release.py timestamp",
                                     description="Renew timestamp.json for the current version.json "
                                                 "(run it from a timer, well within its expiry).")
    parser.add_argument("out_dir")
    parser.add_argument("--key", action="append", required=True, metavar="KEY")
    parser.add_argument("--expires-days", type=int, default=7)
    args = parser.parse_args(argv)
    if args.expires_days < 1:
        parser.error("--expires-days must be at least 1")
    patch_dir = os.path.join(args.out_dir, layout.PATCH_FOLDER)
    try:
        document = metadata.refresh_timestamp(patch_dir, args.key, args.expires_days)
    except ERRORS as error:
        return _fail(error)
    print("timestamp %d: release %d, expires %s" %
          (document["version"], document["release"]["version"], document["expires"]))
    return 0


def check_metadata_main(argv):
    parser = argparse.ArgumentParser(prog="publish_release.py check-metadata",
                                     description="Say what a launcher built with PUB makes of the served "
                                                 "roots, timestamp and release signatures.")
    parser.add_argument("out_dir")
    parser.add_argument("--public-key", required=True, metavar="PUB", help="the key built into the launchers")
    args = parser.parse_args(argv)
    try:
        problems, lines = metadata.check_metadata(os.path.join(args.out_dir, layout.PATCH_FOLDER),
                                                  args.public_key)
    except ERRORS as error:
        return _fail(error)
    return layout.report_check(problems, lines)


COMMANDS = {
    "check-metadata": check_metadata_main,
    "make-key": make_key_main,
    "make-root": make_root_main,
    "sign-root": sign_root_main,
    "sign-release": sign_release_main,
    "timestamp": timestamp_main,
}
