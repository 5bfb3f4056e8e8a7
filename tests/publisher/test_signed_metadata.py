"""The publisher's signed metadata: the timestamp a timer renews, the release
signatures of the bytes served, the root signatures of several holders."""

import base64
import hashlib
import json
import os

from publishing_fixture import SIGNING_KEY, PublishingTest
from publisher import metadata, signing


class SignedMetadataTest(PublishingTest):
    def setUp(self):
        super().setUp()
        self.keys = os.path.join(self.temp, "keys")
        os.makedirs(self.keys)
        for name in ("root", "timestamp", "release"):
            metadata.make_key(os.path.join(self.keys, name))
        self.write("Korvale.exe", "client")
        self.publish(4)

    def key(self, name, public=False):
        return os.path.join(self.keys, name + (".pub.pem" if public else ".pem"))

    def envelope(self, rel):
        return json.loads(self.served(rel).decode())["signatures"]

    def verifies(self, data, entry, name):
        return signing.verifies(data, base64.b64decode(entry["sig"]), self.key(name, public=True))

    def test_each_timestamp_names_the_served_manifest_one_version_up(self):
        for expected_version in (1, 2):
            document = metadata.refresh_timestamp(self.patch, [self.key("timestamp")], 3)
            text = self.served("timestamp.json")
            self.assertEqual(json.loads(text.decode()), document)
            self.assertEqual(document["version"], expected_version)
        manifest = self.served("version.json")
        self.assertEqual(document["release"], {"version": 4, "size": len(manifest),
                                               "sha256": hashlib.sha256(manifest).hexdigest()})
        issued = metadata.datetime.datetime.strptime(document["issued"], "%Y-%m-%dT%H:%M:%SZ")
        expires = metadata.datetime.datetime.strptime(document["expires"], "%Y-%m-%dT%H:%M:%SZ")
        self.assertEqual((expires - issued).days, 3)
        [entry] = self.envelope("timestamp.json.sigs")
        self.assertEqual(entry["keyid"], metadata.key_id_of_public(self.key("timestamp", public=True)))
        self.assertTrue(self.verifies(text, entry, "timestamp"))

    def test_the_manifest_carries_its_expiry_when_asked(self):
        status, _, err = self.cli(self.release, self.out, "--version", "5", "--expires-days", "30")
        self.assertEqual((status, err), (0, ""))
        manifest = json.loads(self.served("version.json").decode())
        expires = metadata.datetime.datetime.strptime(manifest["expires"], "%Y-%m-%dT%H:%M:%SZ")
        now = metadata.datetime.datetime.now(metadata.datetime.timezone.utc).replace(tzinfo=None)
        self.assertLess(abs((expires - now).total_seconds() - 30 * 86400), 600)
        self.assertNotIn("expires", json.loads(self.served("releases/4/version.json").decode()))
        for days in ("0", "-1", "3651", "soon"):
            with self.subTest(days=days):
                status, _, err = self.cli(self.release, self.out, "--version", "6", "--expires-days", days)
                self.assertEqual(status, 2)
                self.assertIn("--expires-days", err)
        self.assertEqual(json.loads(self.served("version.json").decode())["version"], 5)

    def test_an_unreadable_timestamp_is_not_replaced(self):
        with open(os.path.join(self.patch, "timestamp.json"), "w") as stream:
            stream.write("{")
        with self.assertRaises(metadata.MetadataError):
            metadata.refresh_timestamp(self.patch, [self.key("timestamp")], 3)
        self.assertEqual(self.served("timestamp.json"), b"{")

    def test_release_signatures_of_an_older_manifest_are_dropped(self):
        metadata.make_root(self.patch, 2, 30, {"root": [self.key("root", True)],
                                               "timestamp": [self.key("timestamp", True)],
                                               "release": [self.key("release", True), self.key("root", True)]},
                           {"root": 1, "timestamp": 1, "release": 2})
        self.assertEqual(metadata.sign_release(self.patch, [self.key("release")]), (1, 2))
        self.assertEqual(metadata.sign_release(self.patch, [self.key("root")]), (2, 2))  # they add up
        self.write("Korvale.exe", "client 5")
        self.publish(5)
        self.assertEqual(metadata.sign_release(self.patch, [self.key("release")]), (1, 2))
        [entry] = self.envelope("version.json.sigs")
        self.assertTrue(self.verifies(self.served("version.json"), entry, "release"))

    def test_a_root_counts_the_signatures_of_the_previous_root(self):
        roles = {"root": [self.key("root", True)], "timestamp": [self.key("timestamp", True)],
                 "release": [self.key("release", True)]}
        metadata.make_root(self.patch, 2, 30, roles, {})
        self.assertEqual(metadata.sign_root(self.patch, 2, [SIGNING_KEY, self.key("root")]), (None, None, 1, 1))
        metadata.make_root(self.patch, 3, 30, dict(roles, root=[self.key("release", True)]), {})
        self.assertEqual(metadata.sign_root(self.patch, 3, [self.key("release")]), (0, 1, 1, 1))
        self.assertEqual(metadata.sign_root(self.patch, 3, [self.key("root")]), (1, 1, 1, 1))
        self.assertEqual(len(self.envelope("root/3.json.sigs")), 2)

    def test_check_metadata_says_what_a_launcher_would_refuse(self):
        public = SIGNING_KEY.replace(".pem", ".pub.pem")
        roles = {"root": [self.key("root", True)], "timestamp": [self.key("timestamp", True)],
                 "release": [self.key("release", True)]}
        self.assertEqual(metadata.check_metadata(self.patch, public)[0], [])  # today's form
        metadata.make_root(self.patch, 2, 30, roles, {})
        metadata.sign_root(self.patch, 2, [self.key("root")])
        problems = metadata.check_metadata(self.patch, public)[0]
        self.assertIn("root 2 is not signed enough: launchers stay at root 1", problems)
        metadata.sign_root(self.patch, 2, [SIGNING_KEY])
        self.assertIn("no timestamp.json: launchers that trust root 2 install nothing",
                      metadata.check_metadata(self.patch, public)[0])
        metadata.sign_release(self.patch, [self.key("release")])
        metadata.refresh_timestamp(self.patch, [self.key("timestamp")], 3)
        self.assertEqual(metadata.check_metadata(self.patch, public)[0], [])
        later = metadata.utc_now() + metadata.datetime.timedelta(days=4)
        self.assertEqual(metadata.check_metadata(self.patch, public, now=later)[0],
                         ["timestamp.json has expired: renew it (publish_release.py timestamp)"])

        self.write("Korvale.exe", "client 5")
        self.publish(5)
        self.assertEqual(metadata.check_metadata(self.patch, public)[0], [
            "timestamp.json names another version.json: renew it (publish_release.py timestamp)",
            "version.json is not signed enough by the release keys (publish_release.py sign-release)"])

        os.rename(metadata.root_path(self.patch, 2), metadata.root_path(self.patch, 3))
        self.assertEqual(metadata.check_metadata(self.patch, public)[0][0],
                         "root 3 follows root 1: launchers stop at the gap")
