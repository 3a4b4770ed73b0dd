#!/usr/bin/env python3
"""The loopback HTTP server of the integration tests: files under a root folder, and the awkward
answers the HTTP layer must cope with. Standard library only.

  test-http-server.py PORT ROOT      (PORT 0: any free port, printed on the first line)

Paths:
  /files/PATH                  the file ROOT/PATH; query: type=MIME (Content-Type), nolength=1 (no
                               Content-Length, body ends with the connection), charset=NAME
  /status/CODE                 that status with a short text body
  /redirect/N/PATH             N redirections (302) in a row, then /PATH (relative to the server)
  /moved/PATH                  one permanent redirection (301) to /PATH
  /loop                        redirects to itself
  /auth/USER/PASSWORD/PATH     Basic authentication (realm "Nivolo Test"), then /files/PATH, or with
                               the query next=URL a redirection there
  /stall/N                     announces 1 MB, sends N bytes, then nothing until the client leaves
  /slow/SECONDS/PATH           waits before answering with /files/PATH
  /headers                     the request's header fields as text
  /requests                    the paths asked for so far (with their queries), one a line, oldest
                               first; itself not among them
Files also take the query cache=SECONDS (Cache-Control: max-age).
Range requests ("bytes=A-" and "bytes=A-B") are honoured for files.
"""

import base64
import http.server
import os
import posixpath
import socketserver
import sys
import threading
import time
import urllib.parse


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    root = "."
    requests = []
    requests_lock = threading.Lock()

    def log_message(self, format, *args):  # quiet: the tests print what matters
        pass

    def do_HEAD(self):
        self.route(head=True)

    def do_GET(self):
        self.route(head=False)

    def route(self, head):
        parsed = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(parsed.query))
        parts = parsed.path.lstrip("/").split("/")
        kind = parts[0]
        if kind == "requests":
            with Handler.requests_lock:
                text = "".join(path + "\n" for path in Handler.requests)
            self.send_text(200, text, head)
            return
        with Handler.requests_lock:
            Handler.requests.append(self.path)
        try:
            if kind == "files":
                self.send_file("/".join(parts[1:]), query, head)
            elif kind == "status":
                self.send_text(int(parts[1]), "status %s\n" % parts[1], head)
            elif kind == "redirect":
                count = int(parts[1])
                rest = "/".join(parts[2:])
                target = "/redirect/%d/%s" % (count - 1, rest) if count > 1 else "/" + rest
                if parsed.query:
                    target += "?" + parsed.query
                self.redirect(302, target)
            elif kind == "moved":
                self.redirect(301, "/" + "/".join(parts[1:]) + ("?" + parsed.query if parsed.query else ""))
            elif kind == "loop":
                self.redirect(302, "/loop")
            elif kind == "auth":
                self.authenticated(parts, query, head)
            elif kind == "stall":
                self.stall(int(parts[1]))
            elif kind == "slow":
                time.sleep(float(parts[1]))
                self.send_file("/".join(parts[2:]), query, head)
            elif kind == "headers":
                text = "".join("%s: %s\n" % item for item in self.headers.items())
                self.send_text(200, text, head)
            else:
                self.send_text(404, "no such route\n", head)
        except (BrokenPipeError, ConnectionResetError):
            pass

    def redirect(self, code, location):
        self.send_response(code)
        self.send_header("Location", location)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def send_text(self, code, text, head, extra=()):
        body = text.encode("utf-8")
        self.send_response(code)
        self.send_header("Content-Type", "text/plain; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        for name, value in extra:
            self.send_header(name, value)
        self.end_headers()
        if not head:
            self.wfile.write(body)

    def authenticated(self, parts, query, head):
        user, password = parts[1], parts[2]
        expected = "Basic " + base64.b64encode(("%s:%s" % (user, password)).encode()).decode()
        if self.headers.get("Authorization") != expected:
            self.send_text(401, "login required\n", head, [("WWW-Authenticate", 'Basic realm="Nivolo Test"')])
            return
        if "next" in query:
            self.redirect(302, query["next"])
            return
        self.send_file("/".join(parts[3:]), query, head)

    def stall(self, count):
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(1024 * 1024))
        self.end_headers()
        self.wfile.write(b"x" * count)
        self.wfile.flush()
        # Holds the connection until the client gives up (or 60 s pass).
        self.connection.settimeout(60)
        try:
            self.connection.recv(1)
        except OSError:
            pass
        self.close_connection = True

    def send_file(self, relative, query, head):
        path = os.path.realpath(os.path.join(self.root, posixpath.normpath(urllib.parse.unquote(relative))))
        if not path.startswith(os.path.realpath(self.root) + os.sep) or not os.path.isfile(path):
            self.send_text(404, "not found\n", head)
            return
        with open(path, "rb") as handle:
            data = handle.read()
        status, start, end = 200, 0, len(data)
        requested = self.headers.get("Range", "")
        if requested.startswith("bytes=") and "," not in requested and "nolength" not in query:
            first, _, last = requested[6:].partition("-")
            if first:
                start = int(first)
                end = min(int(last) + 1, len(data)) if last else len(data)
                if start >= len(data):
                    self.send_text(416, "range not satisfiable\n", head)
                    return
                status = 206
        body = data[start:end]
        content_type = query.get("type") or guess_type(path)
        if "charset" in query:
            content_type += "; charset=" + query["charset"]
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Accept-Ranges", "bytes")
        if "cache" in query:
            self.send_header("Cache-Control", "max-age=%d" % int(query["cache"]))
        if status == 206:
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, end - 1, len(data)))
        if "nolength" in query:
            self.send_header("Connection", "close")
            self.close_connection = True
        else:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if not head:
            self.wfile.write(body)


def guess_type(path):
    types = {
        ".xml": "application/xml", ".rss": "application/rss+xml", ".atom": "application/atom+xml",
        ".html": "text/html", ".json": "application/json", ".png": "image/png", ".jpg": "image/jpeg",
        ".ico": "image/x-icon", ".mp3": "audio/mpeg", ".m4a": "audio/mp4", ".pdf": "application/pdf",
    }
    return types.get(os.path.splitext(path)[1].lower(), "application/octet-stream")


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        # Clients that hang up early (probes, cancels, size limits) are part of the tests.
        if not isinstance(sys.exc_info()[1], (ConnectionError, TimeoutError)):
            super().handle_error(request, client_address)


def main():
    port, root = int(sys.argv[1]), sys.argv[2]
    Handler.root = root
    server = Server(("127.0.0.1", port), Handler)
    if port == 0:
        print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
