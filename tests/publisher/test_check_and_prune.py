"""`check` and `prune` on a folder of three releases."""

import os
import shutil

from publishing_fixture import OTHER_PUBLIC_KEY, PUBLIC_KEY, SIGNING_KEY, PublishingTest, layout


class ThreeReleasesTest(PublishingTest):
    def setUp(self):
        super().setUp()
        self.publish_three()

    def publish_three(self):
        self.write("Korvale.exe", "client")        # in every release
        self.write("Data/a.res", "a1")
        self.write("Data/only1.res", "only in 1")
        self.v1 = self.publish(1, sign_key=SIGNING_KEY)
        self.write("Data/a.res", "a2")
        self.remove("Data/only1.res")
        self.v2 = self.publish(2, sign_key=SIGNING_KEY, bundle_specs=["data.zip=Data/*"])
        self.write("Data/a.res", "a3")
        self.v3 = self.publish(3, sign_key=SIGNING_KEY)

    def url_of(self, manifest, path):
        return next(entry["url"] for entry in manifest["files"] if entry["path"] == path)

    def test_check_passes_on_the_published_folder(self):
        status, out, err = self.cli("check", self.out, "--public-key", PUBLIC_KEY)
        self.assertEqual((status, err), (0, ""))
        self.assertIn("version 3", out)
        self.assertIn("signature verifies", out)

    def test_check_names_each_fault(self):
        a3 = self.url_of(self.v3, "Data/a.res")
        client = self.url_of(self.v3, "Korvale.exe")
        cases = [
            ("missing object", lambda: os.remove(os.path.join(self.patch, a3)), [PUBLIC_KEY], a3 + ": missing"),
            ("shorter object", lambda: self.overwrite(a3, b"a"), [PUBLIC_KEY], a3 + ": 1 bytes"),
            ("same size, other bytes", lambda: self.overwrite(client, b"CLIENT"), [PUBLIC_KEY],
             client + ": its SHA-256"),
            ("other key", lambda: None, [OTHER_PUBLIC_KEY], "does not verify"),
            ("no signature", lambda: os.remove(os.path.join(self.patch, "releases/3/version.json.sig")),
             [PUBLIC_KEY], "version.json.sig: missing"),
        ]
        for label, spoil, key, said in cases:
            with self.subTest(label):
                shutil.rmtree(self.out)   # each case spoils the three releases afresh
                self.publish_three()
                spoil()
                status, _, err = self.cli("check", self.out, "--public-key", *key)
                self.assertEqual(status, 1)
                self.assertIn(said, err)

    def overwrite(self, url, data):
        path = os.path.join(self.patch, url)
        os.remove(path)  # objects may be hard links of the release's files
        with open(path, "wb") as stream:
            stream.write(data)

    def test_prune_keeps_what_the_newest_releases_name(self):
        only_v1 = {self.url_of(self.v1, "Data/a.res"), self.url_of(self.v1, "Data/only1.res")}
        v2_urls = set(layout.object_urls(self.v2))
        v3_urls = set(layout.object_urls(self.v3))

        status, out, _ = self.cli("prune", self.out, "--keep", "2", "--dry-run")
        self.assertEqual(status, 0)
        self.assertIn("would remove 2 object(s)", out)
        for url in only_v1:
            self.assertIsNotNone(self.served(url))

        status, out, _ = self.cli("prune", self.out, "--keep", "2")
        self.assertEqual(status, 0)
        self.assertIn("releases kept: 3, 2; removed 2 object(s)", out)
        for url in only_v1:
            self.assertIsNone(self.served(url))
        for url in v2_urls | v3_urls:
            self.assertIsNotNone(self.served(url), url)
        self.assertEqual(self.cli("check", self.out, "--public-key", PUBLIC_KEY)[0], 0)
        self.assertIsNotNone(self.served("releases/1/version.json"))   # the history stays

        status, out, _ = self.cli("prune", self.out, "--keep", "1")
        self.assertEqual(status, 0)
        self.assertIsNone(self.served(self.url_of(self.v2, "Data/a.res")))
        self.assertIsNone(self.served(self.v2["bundles"][0]["name"]))
        self.assertIsNotNone(self.served(self.url_of(self.v3, "Korvale.exe")))   # shared with 3
        self.assertEqual(self.cli("check", self.out, "--public-key", PUBLIC_KEY)[0], 0)

    def test_prune_leaves_files_it_did_not_write(self):
        stray = os.path.join(self.patch, "objects", "README")
        with open(stray, "w") as stream:
            stream.write("not an object")
        self.assertEqual(self.cli("prune", self.out, "--keep", "1")[0], 0)
        self.assertTrue(os.path.exists(stray))
