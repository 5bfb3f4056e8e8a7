"""The newest launcher published with a release: an object with its digest in
the manifest, a stable copy for the web site, a note about https, and checked
like every other object."""

import os

from publishing_fixture import PublishingTest, layout


class PublishedPatcherTest(PublishingTest):
    def test_the_patcher_is_an_object_and_its_use_over_https_is_said(self):
        self.write("Korvale.exe", "client")
        patcher = os.path.join(self.temp, "Patcher")
        with open(patcher, "wb") as stream:
            stream.write(b"build 27")
        status, out, err = self.cli(self.release, self.out, "--version", "2", "--patcher-version", "27",
                                    "--patcher-url", "bin/Patcher", "--patcher-file", patcher)
        self.assertEqual((status, err), (0, ""))
        self.assertIn("launchers fetch a new patcher only over https", out)
        manifest = self.manifest()
        self.assertEqual(manifest["patcherUrl"], layout.object_url(manifest["patcherSha256"]))
        self.assertEqual(self.served(manifest["patcherUrl"]), b"build 27")
        self.assertEqual(self.served("bin/Patcher"), b"build 27")

        os.remove(os.path.join(self.patch, manifest["patcherUrl"]))
        status, _, err = self.cli("check", self.out)
        self.assertEqual(status, 1)
        self.assertIn(manifest["patcherUrl"] + ": missing", err)

    def test_no_note_without_a_patcher(self):
        self.write("Korvale.exe", "client")
        status, out, _ = self.cli(self.release, self.out, "--version", "2")
        self.assertEqual(status, 0)
        self.assertNotIn("https", out)
