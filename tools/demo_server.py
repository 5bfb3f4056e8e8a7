#!/usr/bin/env python3
"""A small static file server for the demo, on 127.0.0.1 only.

    demo_server.py DIR [--port N] [--port-file FILE] [--quiet]

serves DIR (the folder publish_release.py wrote) until stopped. With port 0 (the
default) a free port is chosen; it is printed, and written to FILE when asked,
once the server accepts connections. Production servers use any web server or
CDN on the same folder (docs/nginx.conf.example).
"""

import argparse
import functools
import http.server
import os
import sys


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, format, *args):  # noqa: A002 - the base class's name
        pass


def main(argv):
    parser = argparse.ArgumentParser(description="Serve a folder on 127.0.0.1.")
    parser.add_argument("directory")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--port-file", help="write the port here once listening")
    parser.add_argument("--quiet", action="store_true", help="no line per request")
    args = parser.parse_args(argv)
    if not os.path.isdir(args.directory):
        parser.error("not a folder: %s" % args.directory)

    handler = QuietHandler if args.quiet else http.server.SimpleHTTPRequestHandler
    handler = functools.partial(handler, directory=os.path.abspath(args.directory))
    server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), handler)
    server.daemon_threads = True
    port = server.server_address[1]
    if args.port_file:
        temp = args.port_file + ".tmp"
        with open(temp, "w") as stream:
            stream.write("%d\n" % port)
        os.replace(temp, args.port_file)
    print("serving %s on http://127.0.0.1:%d/" % (args.directory, port), flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
