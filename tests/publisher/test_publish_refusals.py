"""What the publisher refuses before it writes anything: signing keys the
launcher cannot check, names it would skip, news its page cannot show."""

import json
import os
import shutil
import subprocess

from publishing_fixture import PUBLIC_KEY, SIGNING_KEY, SOURCE_DIR, PublishingTest
from publisher import news_format, path_rule


class SigningKeyTest(PublishingTest):
    def make_key(self, *command):
        path = os.path.join(self.temp, "key-%d.pem" % len(os.listdir(self.temp)))
        subprocess.run(["openssl"] + list(command) + ["-out", path], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return path

    def test_only_a_p256_private_key_signs(self):
        self.write("Korvale.exe", "client")
        garbage = os.path.join(self.temp, "garbage.pem")
        with open(garbage, "w") as stream:
            stream.write("not a key\n")
        cases = [
            ("RSA", self.make_key("genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048"), "is not an ECDSA P-256 key"),
            ("P-384", self.make_key("ecparam", "-name", "secp384r1", "-genkey", "-noout"),
             "is not an ECDSA P-256 key"),
            ("public key", PUBLIC_KEY, "is not a private key openssl can read"),
            ("garbage", garbage, "is not a private key openssl can read"),
            ("missing file", os.path.join(self.temp, "nowhere.pem"), "is not a private key openssl can read"),
        ]
        for label, key, said in cases:
            with self.subTest(label):
                status, _, err = self.cli(self.release, self.out, "--version", "1", "--sign-key", key)
                self.assertEqual(status, 1)
                self.assertIn("publish_release: the signing key", err)
                self.assertIn(said, err)
                self.assertFalse(os.path.exists(self.out))
        status, _, err = self.cli(self.release, self.out, "--version", "1", "--sign-key", SIGNING_KEY)
        self.assertEqual((status, err), (0, ""))


class PathRuleTest(PublishingTest):
    # Shared with the launcher's own test (tests/update/path_rule_cases_test.cpp).
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "path_rule_cases.json"),
              encoding="utf-8") as stream:
        CASES = json.load(stream)
    REFUSED = CASES["refused"]
    ACCEPTED = CASES["accepted"]

    def test_names_refused_and_accepted(self):
        self.assertIsNotNone(path_rule.refusal("a\0b"))   # no NUL in the shared table's JSON
        for name in self.REFUSED:
            with self.subTest(refused=name):
                self.assertIsNotNone(path_rule.refusal(name))
        for name in self.ACCEPTED:
            with self.subTest(accepted=name):
                self.assertIsNone(path_rule.refusal(name))

    def test_a_refused_name_publishes_nothing(self):
        self.write("Data/good.res", "good")
        self.write("Data./bad.res", "bad")
        status, _, err = self.cli(self.release, self.out, "--version", "1")
        self.assertEqual(status, 1)
        self.assertIn("Data./bad.res: has a component ending with a dot", err)
        self.assertFalse(os.path.exists(self.out))

    def test_the_set_aside_name_of_a_listed_file_is_refused(self):
        self.write("Korvale.exe", "client")
        self.write("KORVALE.EXE.old", "shadow")
        self.write("readme.old", "notes")
        status, _, err = self.cli(self.release, self.out, "--version", "1")
        self.assertEqual(status, 1)
        self.assertIn("KORVALE.EXE.old: is where the launcher moves KORVALE.EXE while it is in use", err)
        self.assertNotIn("readme.old", err)
        self.assertFalse(os.path.exists(self.out))
        self.assertEqual(path_rule.set_aside_names(["a", "a.old", "a.old.old", "b.old", "c/d", "c/D.OLD"]),
                         ["a.old", "a.old.old", "c/D.OLD"])


class NewsTest(PublishingTest):
    GOOD = {"items": [{"date": "2026-12-01", "tag": "correctif", "title": "Correctif 42",
                       "summary": "Deux corrections.", "url": "https://korvale.example/n/42"},
                      {"title": "Sans date"}]}

    def news_file(self, document):
        path = os.path.join(self.temp, "news.json")
        with open(path, "wb") as stream:
            stream.write(document if isinstance(document, bytes) else json.dumps(document).encode())
        return path

    def test_documents_the_page_cannot_show_are_refused(self):
        cases = [
            ("empty", b"", "empty"),
            ("not JSON", b"{items: []}", "not JSON"),
            ("not UTF-8", b'{"items": [{"title": "\xe9"}]}', "not UTF-8"),
            ("an array", [], 'an object with an "items" array'),
            ("items not an array", {"items": {}}, 'an object with an "items" array'),
            ("item not an object", {"items": ["text"]}, "item 1 is not an object"),
            ("no title", {"items": [{"date": "2026-01-01"}]}, 'item 1: "title"'),
            ("title a number", {"items": [{"title": 4}]}, 'item 1: "title"'),
            ("summary a number", {"items": [{"title": "t", "summary": 3}]}, 'item 1: "summary" must be a text'),
            ("too large", {"items": [{"title": "x" * news_format.MAX_BYTES}]}, "the launcher takes at most"),
        ]
        for label, document, said in cases:
            with self.subTest(label):
                errors, _ = news_format.problems(self.encoded(document))
                self.assertTrue(any(said in e for e in errors), errors)

    def encoded(self, document):
        return document if isinstance(document, bytes) else json.dumps(document).encode()

    def test_warnings_for_what_shows_differently(self):
        document = {"items": [{"title": "t", "date": "1er janvier", "url": "http://korvale.example/",
                               "tag": "divers"}] + [{"title": "n"}] * 20}
        errors, warnings = news_format.problems(self.encoded(document))
        self.assertEqual(errors, [])
        self.assertEqual(len(warnings), 4, warnings)

    def test_the_largest_document_is_taken(self):
        document = {"items": [{"title": ""}]}
        padding = news_format.MAX_BYTES - len(json.dumps(document).encode())
        document["items"][0]["title"] = "x" * padding
        self.assertEqual(len(self.encoded(document)), news_format.MAX_BYTES)
        self.assertEqual(news_format.problems(self.encoded(document)), ([], []))

    def test_published_as_api_news_json(self):
        self.write("Korvale.exe", "client")
        news = self.news_file(self.GOOD)
        status, _, err = self.cli(self.release, self.out, "--version", "1", "--news", news)
        self.assertEqual((status, err), (0, ""))
        with open(os.path.join(self.out, "api", "news.json"), "rb") as stream:
            self.assertEqual(json.loads(stream.read()), self.GOOD)

        status, _, err = self.cli(self.release, self.out, "--version", "2", "--news",
                                  self.news_file({"items": [{}]}))
        self.assertEqual(status, 1)
        self.assertIn('item 1: "title"', err)
        self.assertEqual(self.manifest()["version"], 1)    # nothing of release 2 was published
        with open(os.path.join(self.out, "api", "news.json"), "rb") as stream:
            self.assertEqual(json.loads(stream.read()), self.GOOD)


class RepublishTest(PublishingTest):
    OTHER_KEY = os.path.join(SOURCE_DIR, "tests", "support", "keys", "other-test-key.pem")
    OTHER_PUBLIC = os.path.join(SOURCE_DIR, "tests", "support", "keys", "other-test-key.pub.pem")

    def test_the_same_release_is_signed_again_with_a_new_key(self):
        self.write("Korvale.exe", "client")
        self.assertEqual(self.cli(self.release, self.out, "--version", "5", "--sign-key", SIGNING_KEY)[0], 0)
        manifest = self.served("version.json")
        status, _, err = self.cli(self.release, self.out, "--version", "5", "--sign-key", self.OTHER_KEY)
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(self.served("version.json"), manifest)
        self.assertEqual(self.cli("check", self.out, "--public-key", self.OTHER_PUBLIC)[0], 0)
        self.assertEqual(self.cli("check", self.out, "--public-key", PUBLIC_KEY)[0], 1)

    def test_a_version_published_with_other_files_is_refused(self):
        # A launcher that installed a version refuses other bytes under its
        # number, so the publisher never signs them: also where the served
        # manifest is kept under no release folder (an older publisher's).
        cases = [
            ("with links", (), False),
            ("plain", ("--plain",), False),
            ("plain, without releases/", ("--plain",), True),
            ("with links, without releases/", (), True),
        ]
        for label, options, without_releases in cases:
            with self.subTest(label):
                shutil.rmtree(self.out, ignore_errors=True)
                self.write("Korvale.exe", "client")
                self.assertEqual(self.cli(self.release, self.out, "--version", "5", "--plain")[0], 0)
                if without_releases:
                    shutil.rmtree(os.path.join(self.patch, "releases"))
                manifest = self.served("version.json")
                self.write("Korvale.exe", "client changed")
                status, _, err = self.cli(self.release, self.out, "--version", "5", "--sign-key", SIGNING_KEY,
                                          *options)
                self.assertEqual(status, 1)
                self.assertIn("release 5 is already published with another manifest", err)
                self.assertEqual(self.served("version.json"), manifest)
                self.assertIsNone(self.served("version.json.sig"))
                self.assertEqual(self.cli("check", self.out)[0], 0)

    def test_a_version_below_the_served_one_is_refused(self):
        self.write("Korvale.exe", "client")
        self.assertEqual(self.cli(self.release, self.out, "--version", "5")[0], 0)
        self.assertEqual(self.cli(self.release, self.out, "--version", "6")[0], 0)
        status, _, err = self.cli(self.release, self.out, "--version", "5")
        self.assertEqual(status, 1)
        self.assertIn("version 5 is below the release served now (6)", err)
        self.assertEqual(self.manifest()["version"], 6)

    def test_a_missing_object_is_put_back_by_publishing_again(self):
        self.write("Korvale.exe", "client")
        self.assertEqual(self.cli(self.release, self.out, "--version", "5")[0], 0)
        url = self.manifest()["files"][0]["url"]
        os.remove(os.path.join(self.patch, url))
        self.assertEqual(self.cli("check", self.out)[0], 1)
        self.assertEqual(self.cli(self.release, self.out, "--version", "5")[0], 0)
        self.assertEqual(self.cli("check", self.out)[0], 0)
