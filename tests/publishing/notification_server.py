#!/usr/bin/env python3
"""Loopback peers of the ping and WebSub tests, standard library only.

  notification_server.py

Listens on 127.0.0.1 at a port the system picks and prints "PORT n" once ready. It serves:
  POST /RPC2        XML-RPC (Python's own server): weblogUpdates.ping and weblogUpdates.extendedPing
  POST /hub         a WebSub hub: answers 204
  POST /hub/500     a hub that fails with 500
Each request it decodes is printed as one JSON line, for the test to read:
  {"kind": "ping", "method": ..., "params": [...], "contentType": ...}
  {"kind": "hub", "path": ..., "contentType": ..., "form": {...}}
"""

import json
import sys
import urllib.parse
from xmlrpc.server import SimpleXMLRPCRequestHandler, SimpleXMLRPCServer


def report(entry):
    print(json.dumps(entry), flush=True)


content_type = ""


class Handler(SimpleXMLRPCRequestHandler):
    rpc_paths = ("/RPC2",)

    def log_message(self, format, *args):
        pass

    def do_POST(self):
        if not self.path.startswith("/hub"):
            # The XML-RPC functions do not see the request: its type goes into their report.
            global content_type
            content_type = self.headers.get("Content-Type", "")
            return super().do_POST()
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length).decode("utf-8")
        report({"kind": "hub", "path": self.path, "contentType": self.headers.get("Content-Type", ""),
                "form": dict(urllib.parse.parse_qsl(body, keep_blank_values=True))})
        status = 500 if self.path == "/hub/500" else 204
        self.send_response(status)
        self.send_header("Content-Length", "0")
        self.end_headers()


def main():
    server = SimpleXMLRPCServer(("127.0.0.1", 0), requestHandler=Handler, logRequests=False, allow_none=True)

    def ping(*params):
        report({"kind": "ping", "method": "weblogUpdates.ping", "params": list(params), "contentType": content_type})
        return {"flerror": False, "message": "Thanks for the ping."}

    def extended_ping(*params):
        report({"kind": "ping", "method": "weblogUpdates.extendedPing", "params": list(params),
                "contentType": content_type})
        return {"flerror": False, "message": "Thanks for the ping."}

    server.register_function(ping, "weblogUpdates.ping")
    server.register_function(extended_ping, "weblogUpdates.extendedPing")
    print("PORT %d" % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
