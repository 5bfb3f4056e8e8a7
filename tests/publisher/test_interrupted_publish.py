"""A publication stopped before any of its writes leaves a folder that serves
the previous release or the next one, whole: manifest, signature and every
object the manifest names."""

import os
import shutil
import unittest

from publishing_fixture import PUBLIC_KEY, SIGNING_KEY, PublishingTest, publish_release


class Stop(Exception):
    pass


class InterruptedPublishTest(PublishingTest):
    def first_release(self):
        self.write("Korvale.exe", "client 1")
        self.write("Data/a.res", "a" * 5000)
        self.write("Data/gone.res", "only in 1")

    def second_release(self):
        self.write("Korvale.exe", "client 2")
        self.write("Data/b.res", "b" * 7000)
        self.remove("Data/gone.res")

    def steps_of(self, version, **options):
        """The names of the steps of a publication."""
        names = []
        self.publish(version, step=names.append, **options)
        return names

    def assert_serves_one_release_whole(self, allowed):
        problems, _ = publish_release.check(self.out, PUBLIC_KEY)
        self.assertEqual(problems, [])
        self.assertIn(self.manifest()["version"], allowed)

    def run_cases(self, prepare, version, allowed, **options):
        """For each step k: a fresh folder made by `prepare`, the publication of
        `version` stopped at step k, then the folder checked."""
        prepare()
        counted = self.steps_of(version, **options)
        self.assertGreater(len(counted), 3)
        for stop_at in range(len(counted)):
            with self.subTest(step=counted[stop_at]):
                prepare()
                calls = []

                def step(name):
                    if len(calls) == stop_at:
                        raise Stop(name)
                    calls.append(name)

                with self.assertRaises(Stop):
                    self.publish(version, step=step, **options)
                if allowed == (None, version) and not os.path.lexists(os.path.join(self.patch, "version.json")):
                    continue  # nothing served yet: the folder is still empty for players
                self.assert_serves_one_release_whole(allowed)
                # Published again, the release goes out whole.
                self.publish(version, **options)
                self.assert_serves_one_release_whole((version,))

    def reset(self):
        shutil.rmtree(self.out, ignore_errors=True)
        shutil.rmtree(self.release, ignore_errors=True)
        os.makedirs(self.release)

    def test_first_publication_into_an_empty_folder(self):
        def prepare():
            self.reset()
            self.first_release()
        self.run_cases(prepare, 1, (None, 1), sign_key=SIGNING_KEY)

    def test_next_publication_over_a_linked_folder(self):
        def prepare():
            self.reset()
            self.first_release()
            self.publish(1, sign_key=SIGNING_KEY)
            self.second_release()
        self.run_cases(prepare, 2, (1, 2), sign_key=SIGNING_KEY, bundle_specs=["maps.zip=Data/*"])

    def test_next_publication_over_a_folder_of_plain_files(self):
        # A folder of an earlier publisher or of --plain: its manifest is kept
        # as a release before the links take its place.
        def prepare():
            self.reset()
            self.first_release()
            self.publish(1, sign_key=SIGNING_KEY, plain=True)
            self.second_release()
        self.run_cases(prepare, 2, (1, 2), sign_key=SIGNING_KEY)


if __name__ == "__main__":
    unittest.main()
