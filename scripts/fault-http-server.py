#!/usr/bin/env python3
"""A loopback HTTP server that plays a WebDAV or S3 server failing in one way, for the fault tests of the
publishing and retrieval code. Standard library only; one fault per run.

  fault-http-server.py FAULT        (listens on a free port, printed on the first line)

FAULT is one of:
  stall-put:N         the Nth PUT of the run is not read: the server stops reading and answering on
                      that (kept-alive) connection until the client leaves
  status-put:N:CODE   the Nth PUT is read and answered with CODE
  trickle:SECONDS     every GET is answered with a 1000-byte body sent one byte every SECONDS
  none                no fault

Every other request gets what a healthy server would say: PROPFIND an empty multistatus (207), MKCOL
201, GET an S3 bucket's region (?location) or an empty listing, PUT 201 once its body is read, DELETE 204, HEAD 404. The requests
are printed to stdout as "METHOD PATH" lines, so a test can see how far a client got.
"""

import http.server
import socketserver
import sys
import threading
import time

FAULT = ["none"]
PUTS = [0]
LOCK = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):
        pass

    def note(self):
        print("%s %s" % (self.command, self.path), flush=True)

    def answer(self, code, body=b"", content_type="text/plain"):
        self.send_response(code)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def drain(self):
        length = int(self.headers.get("Content-Length") or 0)
        while length > 0:
            chunk = self.rfile.read(min(length, 65536))
            if not chunk:
                break
            length -= len(chunk)

    def hold(self):
        # Neither reads nor writes until the client closes the connection.
        self.connection.settimeout(None)
        try:
            while True:
                time.sleep(0.2)
                self.connection.setblocking(False)
                try:
                    if self.connection.recv(1, 2) == b"":  # MSG_PEEK: empty means the client left
                        break
                except BlockingIOError:
                    pass
                finally:
                    self.connection.setblocking(True)
        except OSError:
            pass
        self.close_connection = True

    def do_PUT(self):
        self.note()
        with LOCK:
            PUTS[0] += 1
            number = PUTS[0]
        parts = FAULT[0].split(":")
        if parts[0] == "stall-put" and int(parts[1]) == number:
            return self.hold()
        self.drain()
        if parts[0] == "status-put" and int(parts[1]) == number:
            return self.answer(int(parts[2]), b"refused\n")
        self.answer(201)

    def do_PROPFIND(self):
        self.note()
        self.drain()
        self.answer(207, b'<?xml version="1.0"?><D:multistatus xmlns:D="DAV:"></D:multistatus>',
                    'application/xml; charset="utf-8"')

    def do_MKCOL(self):
        self.note()
        self.drain()
        self.answer(201)

    def do_DELETE(self):
        self.note()
        self.answer(204)

    def do_HEAD(self):
        self.note()
        self.answer(404)

    def do_GET(self):
        self.note()
        parts = FAULT[0].split(":")
        if parts[0] == "trickle":
            self.send_response(200)
            self.send_header("Content-Type", "application/rss+xml")
            self.send_header("Content-Length", "1000")
            self.end_headers()
            try:
                for _ in range(1000):
                    self.wfile.write(b" ")
                    self.wfile.flush()
                    time.sleep(float(parts[1]))
            except OSError:
                self.close_connection = True
            return
        if self.path.endswith("?location"):
            return self.answer(200, b'<?xml version="1.0" encoding="UTF-8"?><LocationConstraint '
                               b'xmlns="http://s3.amazonaws.com/doc/2006-03-01/">us-east-1</LocationConstraint>',
                               "application/xml")
        self.answer(200, b'<?xml version="1.0" encoding="UTF-8"?>'
                    b'<ListBucketResult xmlns="http://s3.amazonaws.com/doc/2006-03-01/">'
                    b'<Name>bucket</Name><KeyCount>0</KeyCount><IsTruncated>false</IsTruncated>'
                    b'</ListBucketResult>', "application/xml")


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    FAULT[0] = sys.argv[1] if len(sys.argv) > 1 else "none"
    server = Server(("127.0.0.1", 0), Handler)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
