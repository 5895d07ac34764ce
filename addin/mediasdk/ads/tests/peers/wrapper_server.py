"""Serves VAST wrapper chains on a loopback port for the wrapper resolution tests.

Usage: wrapper_server.py PORT FOLDER

  /doc/NAME             the file FOLDER/docs/NAME, or 404
  /redirect/N/NAME      302 to /redirect/N-1/NAME, and from 0 to /doc/NAME
  /loop/NAME            302 to itself
  /slow/NAME            the document, but only after the client has gone (or 60 s)
  /b?...                204 (error reports and beacons)
  /headers/NAME         200 "ok"; logged with the request's User-Agent and Cookie
  /cookie/NAME          200 "ok" with Set-Cookie: NAME=baked; logged like /headers/

Each request appends "PATH STATUS" to FOLDER/requests.log as it is answered; a slow request
first appends "PATH held".
"""
import http.server
import os
import select
import sys
import threading

PORT = int(sys.argv[1])
FOLDER = sys.argv[2]
LOG_LOCK = threading.Lock()
HOLD_LIMIT_S = 60


def log_line(text):
    with LOG_LOCK:
        with open(os.path.join(FOLDER, "requests.log"), "a", encoding="utf-8") as log:
            log.write(text + "\n")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):
        pass

    def answer(self, status, body=b"", headers=()):
        # Logged before the answer leaves, so that the log's order is the order of the answers.
        log_line("%s %d" % (self.path, status))
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if body:
            self.wfile.write(body)
        self.wfile.flush()

    def document(self, name):
        path = os.path.join(FOLDER, "docs", os.path.basename(name))
        if not os.path.isfile(path):
            self.answer(404)
            return
        with open(path, "rb") as f:
            self.answer(200, f.read(), [("Content-Type", "application/xml")])

    def do_GET(self):
        parts = self.path.split("?", 1)[0].split("/")
        if len(parts) == 3 and parts[1] == "doc":
            self.document(parts[2])
        elif len(parts) == 4 and parts[1] == "redirect" and parts[2].isdigit():
            n = int(parts[2])
            target = "/doc/%s" % parts[3] if n == 0 else "/redirect/%d/%s" % (n - 1, parts[3])
            self.answer(302, headers=[("Location", target)])
        elif len(parts) == 3 and parts[1] == "loop":
            self.answer(302, headers=[("Location", self.path)])
        elif len(parts) == 3 and parts[1] == "slow":
            log_line("%s held" % self.path)
            # Readable with no bytes: the client closed its end.
            select.select([self.connection], [], [], HOLD_LIMIT_S)
            try:
                self.document(parts[2])
            except OSError:
                log_line("%s gone" % self.path)
        elif len(parts) == 3 and parts[1] in ("headers", "cookie"):
            seen = "ua=%s cookie=%s" % (self.headers.get("User-Agent", ""), self.headers.get("Cookie", ""))
            extra = [("Set-Cookie", "%s=baked; Path=/" % parts[2])] if parts[1] == "cookie" else []
            log_line("%s 200 %s" % (self.path, seen))
            self.send_response(200)
            for name, value in extra:
                self.send_header(name, value)
            self.send_header("Content-Length", "2")
            self.end_headers()
            self.wfile.write(b"ok")
            self.wfile.flush()
        elif parts[1] == "b":
            self.answer(204)
        else:
            self.answer(404)


server = http.server.ThreadingHTTPServer(("127.0.0.1", PORT), Handler)
server.daemon_threads = True
server.serve_forever()
