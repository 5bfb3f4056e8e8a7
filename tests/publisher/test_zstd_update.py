"""An installed release updated by patcher-cli (PATCHER_CLI) from nginx on
127.0.0.1 after a publication with compressed copies and patches: the files
end up right, and the server sent for each changed file its patch from the
installed version only."""

import os
import subprocess
import time
import unittest

from publishing_fixture import PublishingTest
from test_nginx_serving import NGINX, free_port
from test_zstd_forms import ZSTD, noise, rewritten, text


@unittest.skipIf(NGINX is None, "nginx is not installed (tools/ci/install-deps.sh installs nginx-light)")
@unittest.skipIf(ZSTD is None, "the zstd command is missing (tools/ci/install-deps.sh installs zstd)")
@unittest.skipUnless(os.environ.get("PATCHER_CLI"), "PATCHER_CLI does not name a built patcher-cli")
class ZstdUpdateTest(PublishingTest):
    def setUp(self):
        super().setUp()
        os.chmod(self.temp, 0o755)   # nginx's workers may run as another user
        self.port = free_port()
        prefix = os.path.join(self.temp, "nginx")
        self.log = os.path.join(prefix, "sent.log")
        os.makedirs(prefix)
        conf = os.path.join(prefix, "nginx.conf")
        with open(conf, "w") as stream:
            stream.write("worker_processes 1;\nerror_log %s/error.log warn;\npid %s/nginx.pid;\n"
                         "events { worker_connections 64; }\nhttp {\n" % (prefix, prefix))
            for kind in ("client_body", "proxy", "fastcgi", "uwsgi", "scgi"):
                stream.write("  %s_temp_path %s/%s;\n" % (kind, prefix, kind))
            stream.write("  log_format sent '$uri $status $body_bytes_sent';\n"
                         "  server { listen 127.0.0.1:%d; root %s; access_log %s sent; }\n}\n" %
                         (self.port, os.path.abspath(self.out), self.log))
        self.nginx = subprocess.Popen([NGINX, "-p", prefix, "-c", conf, "-g", "daemon off;"],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(self.stop_nginx)
        self.install = os.path.join(self.temp, "install")
        os.makedirs(self.install)
        with open(os.path.join(self.install, "patcher.ini"), "w") as stream:
            stream.write("BaseUrl=http://127.0.0.1:%d/\n" % self.port)

    def stop_nginx(self):
        self.nginx.terminate()
        self.nginx.wait(timeout=10)

    def update(self):
        """Runs patcher-cli update; returns {uri: bytes sent} of the run."""
        open(self.log, "w").close()
        deadline = time.monotonic() + 15
        while True:
            done = subprocess.run([os.environ["PATCHER_CLI"], "--dir", self.install, "update"],
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
            said = done.stdout.decode(errors="replace")
            if done.returncode == 0 or time.monotonic() > deadline or "version.json" not in said:
                break
            time.sleep(0.1)   # nginx not listening yet
        self.assertEqual(done.returncode, 0, said)
        time.sleep(0.2)   # nginx writes its log line after the response
        sent = {}
        with open(self.log) as stream:
            for line in stream:
                uri, status, size = line.split()
                if status in ("200", "206"):
                    sent[uri] = sent.get(uri, 0) + int(size)
        return sent

    def installed(self, rel):
        with open(os.path.join(self.install, *rel.split("/")), "rb") as stream:
            return stream.read()

    def test_an_install_updates_through_a_manifest_with_forms(self):
        v1 = {"Korvale.exe": noise(20000, 1), "Data/text.res": text(300000, 2), "Data/noise.res": noise(300000, 3)}
        for rel, data in v1.items():
            self.write(rel, data)
        self.publish(1)
        self.update()
        v2 = {"Korvale.exe": v1["Korvale.exe"], "Data/text.res": rewritten(v1["Data/text.res"], 0.02, 4),
              "Data/noise.res": rewritten(v1["Data/noise.res"], 0.02, 5)}
        for rel, data in v2.items():
            self.write(rel, data)
        manifest = self.publish(2)
        sent = self.update()

        for rel, data in v2.items():
            self.assertEqual(self.installed(rel), data, rel)
        with open(os.path.join(self.install, "patch_manifest.json"), "rb") as stream:
            self.assertEqual(stream.read(), self.served("version.json"))
        allowed = {"/patch/version.json", "/patch/version.json.sig"}
        for entry in manifest["files"]:
            if v1[entry["path"]] == v2[entry["path"]]:
                continue
            self.assertIn("deltas", entry)
            forms = [entry["url"]] + [f["url"] for f in [entry.get("compressed")] + entry["deltas"] if f]
            fetched = [url for url in forms if "/patch/" + url in sent]
            # The installed version is the patch's base: the patch alone travels, whole and once.
            self.assertEqual(fetched, [entry["deltas"][0]["url"]], entry["path"])
            self.assertEqual(sent["/patch/" + fetched[0]], entry["deltas"][0]["size"])
            allowed.update("/patch/" + url for url in forms)
        self.assertEqual(set(sent) - allowed, set())


if __name__ == "__main__":
    unittest.main()
