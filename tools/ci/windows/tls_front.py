#!/usr/bin/env python3
"""The TLS front of the Windows tests: TLS on Linux, in front of the plain
test servers that the Windows test programs run inside themselves (there is
no OpenSSL for Windows in this build).

A test program speaks to it over a control connection on 127.0.0.1, one line
per connection:
  certificate <name>\n         -> "<id> <length>\n" and the PEM of a new
                                  self-signed certificate for <name> ("localhost"
                                  also carries 127.0.0.1); the connection closes.
  forward <id> <plain port>\n  -> "<tls port>\n": a TLS listener on 127.0.0.1
                                  with certificate <id>; each connection that
                                  completes its handshake is copied both ways to
                                  127.0.0.1:<plain port>. The listener and its
                                  connections end when the control connection
                                  closes.
Anything else is answered "error <reason>\n".

  tls_front.py --dir DIR --port-file FILE [--parent PID] [--max-seconds N]
DIR holds the certificates; FILE receives the control port once it listens.
The front ends after N seconds, or once process PID is gone.
"""

import argparse
import os
import re
import select
import socket
import ssl
import subprocess
import sys
import threading
import time

NAME = re.compile(r"^[A-Za-z0-9]([A-Za-z0-9.-]{0,251}[A-Za-z0-9])?$")
HANDSHAKE_SECONDS = 10
CHUNK = 64 * 1024


class Certificates:
    def __init__(self, folder):
        self.folder = folder
        self.lock = threading.Lock()
        self.count = 0

    def make(self, name):
        """A new key and certificate for `name`; returns (id, PEM bytes)."""
        with self.lock:
            self.count += 1
            ident = str(self.count)
        where = os.path.join(self.folder, ident)
        os.makedirs(where, exist_ok=True)
        names = "DNS:localhost,IP:127.0.0.1" if name == "localhost" else "DNS:" + name
        subprocess.run(
            ["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
             "-nodes", "-sha256", "-days", "1", "-subj", "/CN=" + name,
             "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "subjectAltName=" + names,
             "-keyout", os.path.join(where, "key.pem"), "-out", os.path.join(where, "cert.pem")],
            check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        with open(os.path.join(where, "cert.pem"), "rb") as f:
            return ident, f.read()

    def context(self, ident):
        where = os.path.join(self.folder, ident)
        if not ident.isdigit() or not os.path.isfile(os.path.join(where, "cert.pem")):
            return None
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(where, "cert.pem"), os.path.join(where, "key.pem"))
        return context


def read_line(sock, limit=256):
    data = b""
    while not data.endswith(b"\n"):
        piece = sock.recv(1)
        if not piece or len(data) > limit:
            return None
        data += piece
    return data.decode("ascii", "replace").strip()


def close_quietly(sock):
    if sock is None:
        return
    try:
        sock.shutdown(socket.SHUT_RDWR)
    except OSError:
        pass
    sock.close()


def relay(tls, backend_port, ended):
    """Copies one TLS connection to a new plain connection and back, until
    either side closes or `ended` (the read end of the forward's wake-up pipe)
    becomes readable. The plain connection opens with the first bytes from
    the client, so a client that gives up after the handshake reaches nothing."""
    plain = None
    try:
        tls.setblocking(False)
        while True:
            watched = [tls, ended] + ([plain] if plain else [])
            readable = [tls] if tls.pending() else select.select(watched, [], [])[0]
            if ended in readable:
                return
            if tls in readable:
                try:
                    data = tls.recv(CHUNK)
                except (ssl.SSLWantReadError, ssl.SSLWantWriteError):
                    continue
                if not data:
                    return
                if plain is None:
                    plain = socket.create_connection(("127.0.0.1", backend_port))
                    plain.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                plain.sendall(data)
            if plain is not None and plain in readable:
                data = plain.recv(CHUNK)
                if not data:
                    return
                # Writes block; only the reads are polled.
                tls.setblocking(True)
                tls.sendall(data)
                tls.setblocking(False)
    except (OSError, ssl.SSLError):
        return
    finally:
        close_quietly(plain)
        close_quietly(tls)


def forward(control, context, backend_port):
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(64)
    wake_read, wake_write = os.pipe()
    threads = []
    try:
        control.sendall(("%d\n" % listener.getsockname()[1]).encode())
        while True:
            readable = select.select([listener, control], [], [])[0]
            if control in readable:
                return  # the test program closed it (or sent something: same end)
            connection, _ = listener.accept()
            connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

            def handshake_then_relay(connection=connection):
                try:
                    connection.settimeout(HANDSHAKE_SECONDS)
                    tls = context.wrap_socket(connection, server_side=True)
                except (OSError, ssl.SSLError):
                    close_quietly(connection)  # e.g. the client refused the certificate
                    return
                relay(tls, backend_port, wake_read)

            thread = threading.Thread(target=handshake_then_relay, daemon=True)
            thread.start()
            threads.append(thread)
    finally:
        listener.close()
        os.write(wake_write, b"x")
        for thread in threads:
            thread.join(HANDSHAKE_SECONDS)
        os.close(wake_write)
        os.close(wake_read)


def serve_control(control, certificates):
    try:
        control.settimeout(HANDSHAKE_SECONDS)
        words = (read_line(control) or "").split()
        control.settimeout(None)
        if len(words) == 2 and words[0] == "certificate" and NAME.match(words[1]):
            ident, pem = certificates.make(words[1])
            control.sendall(("%s %d\n" % (ident, len(pem))).encode() + pem)
        elif len(words) == 3 and words[0] == "forward" and words[2].isdigit() and 0 < int(words[2]) < 65536:
            context = certificates.context(words[1])
            if context is None:
                control.sendall(b"error unknown certificate\n")
            else:
                forward(control, context, int(words[2]))
        else:
            control.sendall(b"error unknown request\n")
    except (OSError, ssl.SSLError, subprocess.CalledProcessError) as error:
        try:
            control.sendall(("error %s\n" % str(error).splitlines()[0][:200]).encode())
        except OSError:
            pass
    finally:
        close_quietly(control)


def alive(pid):
    try:
        os.kill(pid, 0)
        return True
    except ProcessLookupError:
        return False
    except PermissionError:
        return True


def watch(parent, max_seconds):
    deadline = time.monotonic() + max_seconds
    while time.monotonic() < deadline and (parent is None or alive(parent)):
        time.sleep(1)
    os._exit(0)


def main():
    parser = argparse.ArgumentParser(description="TLS front of the Windows tests")
    parser.add_argument("--dir", required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--parent", type=int)
    parser.add_argument("--max-seconds", type=int, default=3 * 3600)
    args = parser.parse_args()

    os.makedirs(args.dir, exist_ok=True)
    certificates = Certificates(args.dir)
    threading.Thread(target=watch, args=(args.parent, args.max_seconds), daemon=True).start()

    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(128)
    written = args.port_file + ".part"
    with open(written, "w") as f:
        f.write("%d\n" % server.getsockname()[1])
    os.replace(written, args.port_file)

    while True:
        control, _ = server.accept()
        threading.Thread(target=serve_control, args=(control, certificates), daemon=True).start()


if __name__ == "__main__":
    sys.exit(main())
