"""Mirrors: listed in the manifest by --mirror (https only), and checked by
`check --mirror` to serve the same release, as a folder or over http."""

import functools
import http.server
import json
import os
import shutil
import socket
import threading

from publishing_fixture import PUBLIC_KEY, SIGNING_KEY, PublishingTest, layout


class MirrorOptionTest(PublishingTest):
    def setUp(self):
        super().setUp()
        self.write("Korvale.exe", "client")

    def test_the_mirrors_are_listed_in_the_signed_manifest_in_their_order(self):
        status, _, err = self.cli(self.release, self.out, "--version", "2", "--sign-key", SIGNING_KEY,
                                  "--mirror", "https://cdn-a.example/korvale/live",
                                  "--mirror", "https://cdn-b.example:8443")
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(self.manifest()["mirrors"],
                         ["https://cdn-a.example/korvale/live", "https://cdn-b.example:8443"])
        self.assertEqual(self.cli("check", self.out, "--public-key", PUBLIC_KEY)[0], 0)

        self.cli(self.release, self.out, "--version", "3")
        self.assertNotIn("mirrors", self.manifest())

    def test_a_mirror_launchers_would_not_take_is_refused_and_nothing_published(self):
        for url, said in [("http://cdn.example", "only https"), ("ftp://cdn.example", "only https"),
                          ("cdn.example", "only https"), ("https://", "not a base URL"),
                          ("https://cdn.example/a?b=1", "not a base URL"),
                          ("https://user@cdn.example", "not a base URL"),
                          ("https://cdn.example/a b", "not a base URL"),
                          ("https://cdn.example:99999", "not a valid port")]:
            with self.subTest(url):
                status, _, err = self.cli(self.release, self.out, "--version", "2", "--mirror", url)
                self.assertEqual(status, 1)
                self.assertIn(said, err)
                self.assertFalse(os.path.exists(self.patch))
        status, _, err = self.cli(self.release, self.out, "--version", "2",
                                  "--mirror", "https://a.example", "--mirror", "https://a.example")
        self.assertEqual(status, 1)
        self.assertIn("given twice", err)


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


class MirrorCheckTest(PublishingTest):
    def setUp(self):
        super().setUp()
        self.write("Korvale.exe", "client")
        self.write("Data/a.res", "alpha")
        self.v2 = self.publish(2, sign_key=SIGNING_KEY, bundle_specs=["data.zip=Data/*"])
        self.mirror = os.path.join(self.temp, "mirror")
        shutil.copytree(self.out, self.mirror, symlinks=True)

    def url_of(self, path):
        return next(entry["url"] for entry in self.v2["files"] if entry["path"] == path)

    def check(self, where):
        return self.cli("check", self.out, "--public-key", PUBLIC_KEY, "--mirror", where)

    def spoil(self, url, data):
        path = os.path.join(self.mirror, "patch", *url.split("/"))
        os.remove(path)
        if data is not None:
            with open(path, "wb") as stream:
                stream.write(data)

    def serve_mirror(self):
        """The mirror folder over http on 127.0.0.1; its base URL."""
        handler = functools.partial(QuietHandler, directory=self.mirror)
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        thread = threading.Thread(target=server.serve_forever, daemon=True)
        thread.start()
        self.addCleanup(thread.join, 10)
        self.addCleanup(server.server_close)
        self.addCleanup(server.shutdown)
        return "http://127.0.0.1:%d" % server.server_address[1]

    def test_a_copy_of_the_folder_is_the_same_release(self):
        status, out, err = self.check(self.mirror)
        self.assertEqual((status, err), (0, ""))
        self.assertIn("mirror %s: the same 3 location(s)" % self.mirror, out)
        status, out, err = self.check(self.serve_mirror() + "/")
        self.assertEqual((status, err), (0, ""))

    def test_each_difference_of_a_mirror_is_named(self):
        client = self.url_of("Korvale.exe")
        bundle = self.v2["bundles"][0]["name"]
        cases = [
            ("an object missing", lambda: self.spoil(client, None), client + " missing"),
            ("an object with other bytes", lambda: self.spoil(bundle, b"not the archive"),
             bundle + " is not the manifest's file"),
            ("another signature", lambda: self.spoil("releases/2/version.json.sig", b"x"),
             "version.json.sig is not the one published here"),
            ("another release", lambda: self.spoil("releases/2/version.json", b'{"version": 1}'),
             "version.json is not the one published here"),
        ]
        for label, spoil, said in cases:
            for over_http in (False, True):
                with self.subTest(label, over_http=over_http):
                    shutil.rmtree(self.mirror)
                    shutil.copytree(self.out, self.mirror, symlinks=True)
                    spoil()
                    where = self.serve_mirror() if over_http else self.mirror
                    status, _, err = self.check(where)
                    self.assertEqual(status, 1)
                    self.assertIn("mirror %s: " % where, err)
                    self.assertIn(said, err)
        # The folder itself is still whole.
        self.assertEqual(self.cli("check", self.out, "--public-key", PUBLIC_KEY)[0], 0)

    def test_a_mirror_that_cannot_be_read_is_named(self):
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            port = probe.getsockname()[1]
        for where, said in [("http://127.0.0.1:%d" % port, "cannot be read"),
                            (os.path.join(self.temp, "nowhere"), "neither a folder nor an http(s) URL"),
                            (self.release, "version.json missing")]:
            with self.subTest(where):
                status, _, err = self.check(where)
                self.assertEqual(status, 1)
                self.assertIn(said, err)


class OldLayoutPruneTest(PublishingTest):
    """A folder first published with every file at patch/<path> and a plain
    version.json, then taken over by two publications."""

    def setUp(self):
        super().setUp()
        os.makedirs(self.patch)
        old = {"Korvale.exe": b"client", "Data/a.res": b"a1", "Data/Maps/m.res": b"map"}
        files = []
        for rel, data in old.items():
            path = os.path.join(self.patch, *rel.split("/"))
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as stream:
                stream.write(data)
            files.append({"path": rel, "size": len(data), "sha256": layout.sha256_of(path), "url": rel})
        with open(os.path.join(self.patch, "version.json"), "w") as stream:
            json.dump({"version": 1, "files": files}, stream)
        # The stable copy of the published patcher stays for the web site.
        self.patcher = os.path.join(self.temp, "Patcher")
        with open(self.patcher, "wb") as stream:
            stream.write(b"build 27")
        self.write("Korvale.exe", "client")
        self.write("Data/a.res", "a2")
        self.publish(2, patcher_version=27, patcher_url="bin/Patcher", patcher_file=self.patcher)
        self.write("Data/a.res", "a3")
        self.publish(3)
        self.old_files = ["Data/Maps/m.res", "Data/a.res", "Korvale.exe"]

    def test_prune_removes_the_old_layout_files_no_kept_release_names(self):
        status, out, _ = self.cli("prune", self.out, "--keep", "3", "--dry-run")
        self.assertEqual(status, 0)
        self.assertNotIn("patch/<path> layout", out)   # release 1 still names them

        status, out, _ = self.cli("prune", self.out, "--keep", "2", "--dry-run")
        self.assertEqual(status, 0)
        self.assertIn("would remove 3 file(s) of the patch/<path> layout", out)
        for rel in self.old_files:
            self.assertIn("  patch/" + rel + "\n", out)
            self.assertIsNotNone(self.served(rel))
        self.assertNotIn("bin/Patcher", out)

        status, out, _ = self.cli("prune", self.out, "--keep", "2")
        self.assertEqual(status, 0)
        self.assertIn("removed 3 file(s) of the patch/<path> layout", out)
        for rel in self.old_files:
            self.assertIsNone(self.served(rel))
        self.assertFalse(os.path.exists(os.path.join(self.patch, "Data")))
        self.assertEqual(self.served("bin/Patcher"), b"build 27")
        self.assertIsNotNone(self.served("releases/1/version.json"))
        self.assertEqual(self.cli("check", self.out)[0], 0)
        # Nothing is left to remove.
        self.assertNotIn("layout", self.cli("prune", self.out, "--keep", "2")[1])
