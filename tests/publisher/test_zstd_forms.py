"""The compressed copies and zstd patches the publisher lists beside the
files: each checked here by decoding it with the zstd command; the 5 % and
half rules, the size cap, the K releases, bundles, prune and check."""

import hashlib
import os
import random
import shutil
import subprocess
import sys
import unittest

from publishing_fixture import TOOLS_DIR, PublishingTest, layout, publish_release
from publisher import zstd_forms

ZSTD = shutil.which("zstd")


def noise(size, seed):
    return random.Random(seed).randbytes(size)


def text(size, seed):
    """Text-like bytes: zstd makes about a fifth of them."""
    rng = random.Random(seed)
    words = [bytes(rng.choices(b"abcdefghijklmnop", k=rng.randint(2, 8))) for _ in range(300)]
    out = bytearray()
    while len(out) < size:
        out += b" ".join(rng.choices(words, k=50)) + b"\n"
    return bytes(out[:size])


def rewritten(data, fraction, seed):
    """`data` with `fraction` of it, in 1 KiB blocks spread over it, replaced by noise."""
    rng = random.Random(seed)
    out = bytearray(data)
    blocks = len(data) // 1024
    for block in rng.sample(range(blocks), int(blocks * fraction)):
        out[block * 1024:(block + 1) * 1024] = rng.randbytes(1024)
    return bytes(out)


@unittest.skipIf(ZSTD is None, "the zstd command is missing (tools/ci/install-deps.sh installs zstd)")
class ZstdFormsTest(PublishingTest):
    def entry(self, manifest, path):
        return next(e for e in manifest["files"] if e["path"] == path)

    def object_path(self, url):
        return os.path.join(self.patch, *url.split("/"))

    def decode(self, form, base_sha256=None, manifest_files=None):
        """The bytes the form decodes to, with the zstd command (a patch on
        the object of the file whose digest is its "from")."""
        args = [ZSTD, "-q", "-d", "-c", "--long=31", self.object_path(form["url"])]
        if form["format"] == "zstd-patch":
            base = next(e for e in manifest_files if e["sha256"] == form["from"])
            args.insert(-1, "--patch-from=" + self.object_path(base["url"]))
        return subprocess.run(args, stdout=subprocess.PIPE, check=True).stdout

    def assert_object_named_by_digest(self, form):
        self.assertEqual(form["url"], layout.object_url(form["sha256"]))
        self.assertEqual(layout.sha256_of(self.object_path(form["url"])), form["sha256"])
        self.assertEqual(os.path.getsize(self.object_path(form["url"])), form["size"])

    def publish_versions(self, path, versions, **options):
        """Publishes each of `versions` (bytes) of `path` as 1, 2, ...; returns the manifests."""
        manifests = []
        for number, data in enumerate(versions, 1):
            self.write(path, data)
            manifests.append(self.publish(number, **options))
        return manifests

    def patch_size(self, old, new):
        """The size of the patch zstd makes from `old` to `new`, as the publisher asks for it."""
        folder = os.path.join(self.temp, "probe")
        os.makedirs(folder, exist_ok=True)
        for name, data in (("old", old), ("new", new)):
            with open(os.path.join(folder, name), "wb") as stream:
                stream.write(data)
        return len(subprocess.run([ZSTD, "-q", "-c", *zstd_forms.PATCH_ARGS,
                                   "--patch-from=" + os.path.join(folder, "old"), os.path.join(folder, "new")],
                                  stdout=subprocess.PIPE, check=True).stdout)

    def test_every_listed_form_decodes_to_its_file(self):
        v1 = {"Data/text.res": text(200000, 1), "Data/noise.res": noise(150000, 2), "Korvale.exe": noise(5000, 3)}
        v2 = {"Data/text.res": rewritten(v1["Data/text.res"], 0.02, 4),
              "Data/noise.res": rewritten(v1["Data/noise.res"], 0.1, 5), "Korvale.exe": v1["Korvale.exe"]}
        for path, data in v1.items():
            self.write(path, data)
        first = self.publish(1)
        for path, data in v2.items():
            self.write(path, data)
        second = self.publish(2)

        files = first["files"] + second["files"]
        for path, data in v2.items():
            with self.subTest(path):
                entry = self.entry(second, path)
                for form in ([entry["compressed"]] if "compressed" in entry else []) + entry.get("deltas", []):
                    self.assert_object_named_by_digest(form)
                    self.assertEqual(self.decode(form, manifest_files=files), data)
        text_entry, noise_entry = self.entry(second, "Data/text.res"), self.entry(second, "Data/noise.res")
        self.assertEqual(text_entry["compressed"]["format"], "zstd")
        self.assertNotIn("compressed", noise_entry)
        for path, entry in (("Data/text.res", text_entry), ("Data/noise.res", noise_entry)):
            self.assertEqual([(d["format"], d["from"]) for d in entry["deltas"]],
                             [("zstd-patch", self.entry(first, path)["sha256"])])
        self.assertNotIn("deltas", self.entry(second, "Korvale.exe"))   # unchanged: nothing to patch
        self.assertEqual(publish_release.check(self.out)[0], [])

    def test_a_compressed_copy_is_listed_when_it_saves_five_percent(self):
        cases = [
            # (label, bytes, listed)
            ("text", text(100000, 1), True),
            ("noise", noise(100000, 2), False),
            ("saves 7 %, small", noise(18600, 7) + bytes(1400), True),
            ("saves 3 %, small", noise(19400, 8) + bytes(600), False),
            ("saves 7 %", noise(46500, 3) + bytes(3500), True),
            ("saves 3 %", noise(48500, 4) + bytes(1500), False),
            ("saves 7 %, 2 MB", noise(1950000, 5) + bytes(150000), True),
            ("saves 3 %, 2 MB", noise(2040000, 6) + bytes(60000), False),
            ("under 1 KiB", bytes(1000), False),
        ]
        for number, (label, data, listed) in enumerate(cases):
            self.write("file%d.res" % number, data)
        manifest = self.publish(1)
        for number, (label, data, listed) in enumerate(cases):
            with self.subTest(label):
                entry = self.entry(manifest, "file%d.res" % number)
                self.assertEqual("compressed" in entry, listed)
                if listed:
                    self.assertLessEqual(entry["compressed"]["size"], len(data) * 0.95)
                    self.assertEqual(self.decode(entry["compressed"]), data)
        self.assertEqual(publish_release.check(self.out)[0], [])

    def test_a_patch_is_listed_when_it_weighs_half_of_the_compressed_file_at_most(self):
        base_noise, base_text = noise(100000, 1), text(200000, 2)
        cases = [
            # (label, old, new, listed)
            ("noise, 40 % rewritten", base_noise, rewritten(base_noise, 0.4, 3), True),
            ("noise, 60 % rewritten", base_noise, rewritten(base_noise, 0.6, 4), False),
            ("noise, all new", base_noise, noise(100000, 5), False),
            ("text, 3 % rewritten", base_text, rewritten(base_text, 0.03, 6), True),
            # Under half the raw size, over half of the compressed one.
            ("text, 25 % rewritten", base_text, rewritten(base_text, 0.25, 7), False),
        ]
        for number, (_, old, _, _) in enumerate(cases):
            self.write("file%d.res" % number, old)
        self.publish(1)
        for number, (_, _, new, _) in enumerate(cases):
            self.write("file%d.res" % number, new)
        manifest = self.publish(2)
        for number, (label, old, new, listed) in enumerate(cases):
            with self.subTest(label):
                entry = self.entry(manifest, "file%d.res" % number)
                whole = entry["compressed"]["size"] if "compressed" in entry else len(new)
                made = self.patch_size(old, new)
                self.assertEqual(2 * made <= whole, listed, "patch %d bytes, compressed %d" % (made, whole))
                self.assertEqual("deltas" in entry, listed)
                if label.startswith("text, 25"):
                    self.assertLess(2 * made, len(new))   # the raw size alone would have let it in
        # With no compressed copies, the raw size is what a patch must halve.
        self.write("file4.res", rewritten(base_text, 0.25, 8))
        entry = self.entry(self.publish(3, compressed=False), "file4.res")
        self.assertNotIn("compressed", entry)
        self.assertEqual(len(entry["deltas"]), 2)

    def test_the_size_cap_applies_to_the_file_and_to_its_earlier_version(self):
        small, large = noise(40000, 1), noise(60000, 2)
        cases = [
            # (label, old, new, cap, listed)
            ("both under the cap", small, rewritten(small, 0.05, 3), 50000, True),
            ("exactly the cap", small, rewritten(small, 0.05, 4), 40000, True),
            ("the file over it", small, small + noise(20000, 5), 50000, False),
            ("the earlier version over it", large, large[:40000], 50000, False),
        ]
        for label, old, new, cap, listed in cases:
            with self.subTest(label):
                shutil.rmtree(self.out, ignore_errors=True)
                _, second = self.publish_versions("Data/a.res", [old, new], delta_max_size=cap)
                self.assertEqual("deltas" in self.entry(second, "Data/a.res"), listed)
        status, out, err = self.cli(self.release, self.out, "--version", "3", "--delta-max-size", "1K")
        self.assertEqual((status, err), (0, ""))
        self.assertNotIn("deltas", self.entry(self.manifest(), "Data/a.res"))

    def test_patches_come_from_the_last_k_releases_each_version_once(self):
        a = noise(50000, 1)
        b = rewritten(a, 0.05, 2)
        c = rewritten(b, 0.05, 3)
        d = rewritten(c, 0.05, 4)
        shas = [hashlib.sha256(x).hexdigest() for x in (a, b, c, d)]
        cases = [
            # (label, versions published, deltas, "from" of the last one's patches)
            ("three of three", [a, b, c, d], 3, [shas[2], shas[1], shas[0]]),
            ("two of three", [a, b, c, d], 2, [shas[2], shas[1]]),
            ("none", [a, b, c, d], 0, None),
            ("a version kept by two releases", [a, b, b, d], 3, [shas[1], shas[0]]),
            ("the same as an earlier release", [a, d, c, d], 3, [shas[2], shas[0]]),
        ]
        for label, versions, deltas, froms in cases:
            with self.subTest(label):
                shutil.rmtree(self.out, ignore_errors=True)
                manifests = self.publish_versions("Data/a.res", versions, deltas=deltas)
                entry = self.entry(manifests[-1], "Data/a.res")
                self.assertEqual([d["from"] for d in entry["deltas"]] if "deltas" in entry else None, froms)
                files = [f for m in manifests for f in m["files"]]
                for delta in entry.get("deltas", []):
                    self.assertEqual(self.decode(delta, manifest_files=files), versions[-1])

    def test_files_in_bundles_get_patches_from_the_files(self):
        old = text(100000, 1)
        self.write("Korvale.exe", "client")
        self.write("Data/a.res", old)
        first = self.publish(1, bundle_specs=["data.zip=Data/*"])
        self.write("Data/a.res", rewritten(old, 0.02, 2))
        second = self.publish(2, bundle_specs=["data.zip=Data/*"])
        entry = self.entry(second, "Data/a.res")
        self.assertEqual([d["from"] for d in entry["deltas"]], [self.entry(first, "Data/a.res")["sha256"]])
        self.assertEqual(self.decode(entry["deltas"][0], manifest_files=first["files"]),
                         rewritten(old, 0.02, 2))
        self.assertEqual(set(second["bundles"][0]), {"name", "size", "sha256", "files"})

    def test_a_damaged_or_pruned_earlier_version_gives_no_patch(self):
        old = noise(50000, 1)
        first, = self.publish_versions("Data/a.res", [old])
        base = self.object_path(self.entry(first, "Data/a.res")["url"])
        os.remove(base)   # objects may be hard links of the release's files
        with open(base, "wb") as stream:
            stream.write(noise(50000, 9))
        self.write("Data/a.res", rewritten(old, 0.05, 2))
        status, _, err = self.cli(self.release, self.out, "--version", "2")
        self.assertEqual(status, 0)
        self.assertIn("no patch of Data/a.res from release 1: its object", err)
        second = self.manifest()
        self.assertNotIn("deltas", self.entry(second, "Data/a.res"))

        os.remove(base)   # pruned: release 1 gives nothing, release 2 its patch
        self.write("Data/a.res", rewritten(old, 0.05, 3))
        status, _, err = self.cli(self.release, self.out, "--version", "3", "--deltas", "2")
        self.assertEqual((status, err), (0, ""))
        self.assertEqual([d["from"] for d in self.entry(self.manifest(), "Data/a.res")["deltas"]],
                         [self.entry(second, "Data/a.res")["sha256"]])

    def test_publishing_a_release_again_keeps_its_forms(self):
        self.write("Data/a.res", text(100000, 1))
        self.publish(1)
        self.write("Data/a.res", rewritten(text(100000, 1), 0.02, 2))
        second = self.publish(2)
        data = self.served("releases/2/version.json")
        entry = self.entry(second, "Data/a.res")
        os.remove(self.object_path(entry["compressed"]["url"]))
        self.assertEqual(self.publish(2), second)   # the missing copy is made again, the same
        self.assertEqual(self.served("releases/2/version.json"), data)
        self.assertEqual(publish_release.check(self.out)[0], [])

    def test_check_and_prune_take_the_forms_in(self):
        a = text(100000, 1)
        manifests = self.publish_versions("Data/a.res", [a, rewritten(a, 0.02, 2), rewritten(a, 0.04, 3)])
        newest = self.entry(manifests[-1], "Data/a.res")
        forms = [newest["compressed"]] + newest["deltas"]
        older = self.entry(manifests[1], "Data/a.res")
        only_older = [f for f in [older["compressed"]] + older["deltas"] if f not in forms]
        self.assertEqual(len(newest["deltas"]), 2)

        status, out, _ = self.cli("prune", self.out, "--keep", "1")
        self.assertEqual(status, 0)
        for form in forms:
            self.assertTrue(os.path.isfile(self.object_path(form["url"])), form)
        for form in only_older:
            self.assertFalse(os.path.exists(self.object_path(form["url"])), form)
        self.assertEqual(publish_release.check(self.out)[0], [])

        for label, form in (("compressed copy", newest["compressed"]), ("patch", newest["deltas"][1])):
            with self.subTest(label):
                path = self.object_path(form["url"])
                saved = open(path, "rb").read()
                with open(path, "wb") as stream:
                    stream.write(saved[:-1])
                problems, _ = publish_release.check(self.out)
                self.assertEqual(problems, ["%s: %d bytes, the manifest says %d" %
                                            (form["url"], form["size"] - 1, form["size"])])
                os.remove(path)
                self.assertEqual(publish_release.check(self.out)[0], ["%s: missing" % form["url"]])
                with open(path, "wb") as stream:
                    stream.write(saved)

    def test_without_the_zstd_command_only_raw_files_are_published(self):
        self.write("Data/a.res", text(100000, 1))
        command = [sys.executable, os.path.join(TOOLS_DIR, "publish_release.py"), self.release, self.out,
                   "--version", "1"]
        env = dict(os.environ, PATH=os.path.join(self.temp, "no-such-folder"))
        done = subprocess.run(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        self.assertEqual(done.returncode, 1)
        self.assertIn("the zstd command is missing", done.stderr.decode())
        self.assertFalse(os.path.exists(self.out))
        done = subprocess.run(command + ["--deltas", "0", "--no-compressed"], env=env, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        self.assertEqual(set(self.entry(self.manifest(), "Data/a.res")), {"path", "size", "sha256", "url"})


if __name__ == "__main__":
    unittest.main()
