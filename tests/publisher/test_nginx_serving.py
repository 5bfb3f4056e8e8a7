"""A published folder served by nginx with docs/nginx.conf.example (on
127.0.0.1, a free port, stopped at the end): the cache headers it documents,
links followed, a new release seen at once, and an install by patcher-cli when
PATCHER_CLI names it."""

import http.client
import os
import re
import shutil
import socket
import subprocess
import time
import unittest

from publishing_fixture import PUBLIC_KEY, SIGNING_KEY, SOURCE_DIR, PublishingTest

NGINX = shutil.which("nginx") or ("/usr/sbin/nginx" if os.access("/usr/sbin/nginx", os.X_OK) else None)
EXAMPLE = os.path.join(SOURCE_DIR, "docs", "nginx.conf.example")


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def local_server_block(example, port, root):
    """The example's server for plain http on 127.0.0.1:port, serving root."""
    lines, listened = [], False
    for line in example.splitlines():
        stripped = line.strip()
        if stripped.startswith("listen "):
            if not listened:
                lines.append("    listen 127.0.0.1:%d;" % port)
                listened = True
            continue
        if stripped.startswith("ssl_"):
            continue
        if stripped.startswith("root "):
            line = "    root %s;" % root
        lines.append(line)
    return "\n".join(lines)


@unittest.skipIf(NGINX is None, "nginx is not installed (tools/ci/install-deps.sh installs nginx-light)")
class NginxServingTest(PublishingTest):
    def setUp(self):
        super().setUp()
        os.chmod(self.temp, 0o755)   # nginx's workers may run as another user
        self.write("Korvale.exe", "client 1")
        self.write("Data/a.res", "a" * 40000)
        news = os.path.join(self.temp, "news.json")
        with open(news, "w") as stream:
            stream.write('{"items": [{"title": "Correctif"}]}')
        self.publish(1, sign_key=SIGNING_KEY, news_file=news)
        self.port = free_port()
        self.start_nginx()

    def start_nginx(self):
        prefix = os.path.join(self.temp, "nginx")
        os.makedirs(os.path.join(prefix, "logs"))
        with open(EXAMPLE) as stream:
            server = local_server_block(stream.read(), self.port, os.path.abspath(self.out))
        conf = os.path.join(prefix, "nginx.conf")
        with open(conf, "w") as stream:
            stream.write("worker_processes 1;\nerror_log %s/logs/error.log warn;\npid %s/nginx.pid;\n"
                         "events { worker_connections 64; }\nhttp {\n  access_log off;\n" % (prefix, prefix))
            for kind in ("client_body", "proxy", "fastcgi", "uwsgi", "scgi"):
                stream.write("  %s_temp_path %s/%s;\n" % (kind, prefix, kind))
            stream.write(server + "\n}\n")
        self.nginx = subprocess.Popen([NGINX, "-p", prefix, "-c", conf, "-g", "daemon off;"],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.addCleanup(self.stop_nginx)
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline:
            if self.nginx.poll() is not None:
                self.fail("nginx ended: %s" % self.nginx.stderr.read().decode(errors="replace"))
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return
            except OSError:
                time.sleep(0.05)
        self.fail("nginx did not listen on port %d" % self.port)

    def stop_nginx(self):
        self.nginx.terminate()
        try:
            self.nginx.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.nginx.kill()
            self.nginx.wait()
        self.nginx.stderr.close()

    def get(self, path, headers=None):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        try:
            connection.request("GET", path, headers=headers or {})
            response = connection.getresponse()
            return response.status, response.getheader("Cache-Control"), response.read()
        finally:
            connection.close()

    def object_of(self, path):
        return next(e["url"] for e in self.manifest()["files"] if e["path"] == path)

    def test_cache_headers_of_each_kind_of_file(self):
        a = "/patch/" + self.object_of("Data/a.res")
        cases = [
            ("manifest", "/patch/version.json", {}, 200, "no-cache"),
            ("signature", "/patch/version.json.sig", {}, 200, "no-cache"),
            ("kept release", "/patch/releases/1/version.json", {}, 200, "no-cache"),
            ("news", "/api/news.json", {}, 200, "no-cache"),
            ("object", a, {}, 200, "public, max-age=31536000, immutable"),
            ("rest of an object", a, {"Range": "bytes=100-"}, 206, "public, max-age=31536000, immutable"),
            ("missing object", "/patch/objects/00/" + "0" * 64, {}, 404, "public, max-age=10"),
            ("missing file", "/patch/nothing.json", {}, 404, "public, max-age=10"),
            ("outside the folders", "/nginx/nginx.conf", {}, 404, "public, max-age=10"),
        ]
        for label, path, headers, status, cache in cases:
            with self.subTest(label):
                got_status, got_cache, body = self.get(path, headers)
                self.assertEqual((got_status, got_cache), (status, cache))
        status, _, body = self.get("/patch/version.json")
        self.assertEqual(body, self.served("releases/1/version.json"))
        self.assertEqual(self.get(a, {"Range": "bytes=100-"})[2], b"a" * 39900)

    def test_the_next_release_is_served_at_once(self):
        self.write("Korvale.exe", "client 2")
        self.publish(2, sign_key=SIGNING_KEY)
        _, _, manifest = self.get("/patch/version.json")
        _, _, signature = self.get("/patch/version.json.sig")
        self.assertEqual(manifest, self.served("releases/2/version.json"))
        self.assertEqual(signature, self.served("releases/2/version.json.sig"))
        self.assertEqual(self.get("/patch/" + self.object_of("Korvale.exe"))[2], b"client 2")

    @unittest.skipUnless(os.environ.get("PATCHER_CLI"), "PATCHER_CLI does not name a built patcher-cli")
    def test_patcher_cli_installs_the_release_from_nginx(self):
        install = os.path.join(self.temp, "install")
        os.makedirs(install)
        with open(os.path.join(install, "patcher.ini"), "w") as stream:
            stream.write("BaseUrl=http://127.0.0.1:%d/\n" % self.port)
        done = subprocess.run([os.environ["PATCHER_CLI"], "--dir", install, "update"],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        self.assertEqual(done.returncode, 0, done.stdout.decode(errors="replace"))
        with open(os.path.join(install, "Data", "a.res"), "rb") as stream:
            self.assertEqual(stream.read(), b"a" * 40000)
        with open(os.path.join(install, "patch_manifest.json"), "rb") as stream:
            self.assertEqual(stream.read(), self.served("version.json"))
