"""What the publisher's tests share: a temporary release folder and output
folder, the publisher run in this process or as a command, the test keys."""

import contextlib
import io
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE_DIR = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
TOOLS_DIR = os.path.join(SOURCE_DIR, "tools")
KEYS_DIR = os.path.join(SOURCE_DIR, "tests", "support", "keys")
sys.path.insert(0, TOOLS_DIR)

import publish_release  # noqa: E402
from publisher import layout  # noqa: E402

SIGNING_KEY = os.path.join(KEYS_DIR, "release-test-key.pem")
PUBLIC_KEY = os.path.join(KEYS_DIR, "release-test-key.pub.pem")
OTHER_PUBLIC_KEY = os.path.join(KEYS_DIR, "other-test-key.pub.pem")


class PublishingTest(unittest.TestCase):
    def setUp(self):
        self.temp = tempfile.mkdtemp(prefix="publisher-test-")
        self.addCleanup(shutil.rmtree, self.temp, True)
        self.release = os.path.join(self.temp, "release")
        self.out = os.path.join(self.temp, "published")
        self.patch = os.path.join(self.out, "patch")
        os.makedirs(self.release)

    def write(self, rel, data):
        path = os.path.join(self.release, *rel.split("/"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as stream:
            stream.write(data if isinstance(data, bytes) else data.encode())

    def remove(self, rel):
        os.remove(os.path.join(self.release, *rel.split("/")))

    def served(self, rel):
        """The bytes at OUT/patch/<rel>, or None."""
        try:
            with open(os.path.join(self.patch, *rel.split("/")), "rb") as stream:
                return stream.read()
        except FileNotFoundError:
            return None

    def manifest(self):
        return layout.read_manifest(os.path.join(self.patch, "version.json"))[1]

    def cli(self, *args):
        """(exit status, stdout, stderr) of the publisher run as a command."""
        done = subprocess.run([sys.executable, os.path.join(TOOLS_DIR, "publish_release.py")] + list(args),
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        return done.returncode, done.stdout.decode(), done.stderr.decode()

    def publish(self, version, **options):
        """Publishes release/ into published/ in this process; returns the manifest."""
        with contextlib.redirect_stderr(io.StringIO()):
            return publish_release.publish(self.release, self.out, version, **options)
