#!/usr/bin/env python3
"""The demo's check page: answers every GET with the text of an answer file.

Usage: checkpage.py ANSWER_FILE PORT_FILE
Listens on 127.0.0.1 on a free port and writes that port into PORT_FILE.
The demo changes the answer by rewriting ANSWER_FILE.
"""
import http.server
import os
import sys


def main():
    answer_file, port_file = sys.argv[1], sys.argv[2]

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            with open(answer_file, "rb") as f:
                body = f.read()
            self.send_response(200)
            self.send_header("Content-Type", "text/plain")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, fmt, *args):
            sys.stderr.write("check page: %s\n" % (fmt % args))

    server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
    with open(port_file + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(port_file + ".tmp", port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
