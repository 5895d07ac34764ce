#!/usr/bin/env python3
"""A meeting server for the login page's tests, on loopback.

    python3 login_server.py PORT LOG [MOVIE]

Each request's path and query is appended to LOG. A room at /<kind>/room answers its XML
description for "mode=xml" and otherwise its room page:
  tokens   version 9.7.2, an account name with an apostrophe, a quote and a backslash; the page
           launches "dwzUrl=" and the escaped shell.dwz URL carrying the request's session (a new
           one without it)
  old      version 9.7.1, otherwise as tokens
  path     version 9.8.dev, launch parameters holding a path under hostValue
  expired  version 9.7.2; with a session, a page without launch parameters whose own form has
           "remember me" checked
  gone     the "no-data" status
  content  an answer that names a PDF content item
  local    version 9.7.2; the page launches "dwzUrl=" and the escaped file URL of MOVIE
  served   version 9.7.2; the page launches "dwzUrl=" and the escaped URL of MOVIE on this server
Any /movies/<name> answers MOVIE's bytes (404 without MOVIE); /broken/<name> declares more bytes
than it sends and closes the connection.
"""
import http.server
import sys
import urllib.parse

PORT = int(sys.argv[1])
LOG = sys.argv[2]
MOVIE = sys.argv[3] if len(sys.argv) > 3 else ""
BASE = "http://127.0.0.1:%d" % PORT
NEW_SESSION = "tok-4711-secret"


def xml(kind):
    if kind == "gone":
        return '<results><status code="no-data"></status></results>'
    if kind == "content":
        return '<results><status code="ok"/><sco icon="pdf-document" type="content"/></results>'
    version = {"old": "9.7.1", "path": "9.8.dev"}.get(kind, "9.7.2")
    name = "O'Neil \"Meet\" \\ Co" if kind == "tokens" else kind + "-account"
    return ('<results><status code="ok"/><common><account><name>%s</name></account>'
            '<version>%s</version></common></results>' % (name, version))


def page(kind, query):
    session = query.get("session", [None])[0]
    if kind == "expired" and session:
        return ('<html><body><p>Please log in again.</p><form name="contentForm">'
                '<input type="checkbox" name="remember" checked></form></body></html>')
    if kind == "path":
        return ('<html><head><script>var hostValue = "%s";</script></head><body>'
                '<div id="launchParamForQuenthApp">/movies/path.dwz%%3Fa%%3D1</div></body></html>' % BASE)
    movie = "%s/movies/shell.dwz?session=%s&x=1" % (BASE, session or NEW_SESSION)
    if kind == "local":
        movie = "file://" + MOVIE
    if kind == "served":
        movie = "%s/movies/meeting.dwz" % BASE
    return ('<html><body><div id="launchParamForQuenthApp">dwzUrl=%s</div></body></html>'
            % urllib.parse.quote(movie, safe=""))


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        with open(LOG, "a") as log:
            log.write(self.path + "\n")
        url = urllib.parse.urlsplit(self.path)
        # The add-in appends its own parameters with "&".
        query = urllib.parse.parse_qs(url.query)
        parts = url.path.strip("/").split("/")
        if len(parts) == 2 and parts[0] in ("movies", "broken") and MOVIE:
            self.send_movie(parts[0] == "broken")
            return
        if len(parts) != 2 or parts[1] != "room":
            self.send_error(404)
            return
        if query.get("mode") == ["xml"]:
            body, kind = xml(parts[0]), "text/xml"
        else:
            body, kind = page(parts[0], query), "text/html"
        data = body.encode("utf-8")
        self.send_response(200)
        self.send_header("Content-Type", kind + "; charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def send_movie(self, broken):
        with open(MOVIE, "rb") as movie:
            data = movie.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/x-dwz")
        self.send_header("Content-Length", str(len(data) * 2 if broken else len(data)))
        self.end_headers()
        self.wfile.write(data)
        if broken:
            self.close_connection = True

    def log_message(self, *args):
        pass


http.server.ThreadingHTTPServer(("127.0.0.1", PORT), Handler).serve_forever()
