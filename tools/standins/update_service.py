#!/usr/bin/python3
"""Loopback stand-in for the update-notification server of the content-delivery host.

Runs with Debian's python3 and python3-cryptography (through the account stand-in's certificate
maker). It listens on 127.0.0.1 over HTTPS with a self-signed certificate made at start and serves:

  GET /lumatide/Rigwright/files/notifications.json   the notification (JSON), 200

Any other request answers 404. On start it prints "ready <port>" on standard output. It then reads
commands from standard input, one JSON object per line, and answers each with one line:
  {"notification": <value>}   the JSON value served from now on (a text is served as it stands,
                              so that malformed bodies can be served too); "ok"
  {"status": 500}             the HTTP status served with it from now on; "ok"
  {"requests": true}          the requests received so far, as one JSON array of
                              {"method": ..., "target": ...}
  {"clear": true}             forget the recorded requests; "ok"
It stops at the end of standard input or on SIGTERM.
"""

import http.server
import json
import sys
import threading

sys.dont_write_bytecode = True  # importing the other stand-ins' modules leaves no cache in the tree
from account_service import make_certificate  # noqa: E402
from standin_support import Server, arguments, serve  # noqa: E402

NOTIFICATION_PATH = "/lumatide/Rigwright/files/notifications.json"


class Service:
    def __init__(self):
        self.lock = threading.Lock()
        self.body = json.dumps({"desktopVersion": {"versionNumber": "0.1.1",
                                                   "linkWin": "https://downloads.rigwright.invalid/setup"}})
        self.status = 200
        self.requests = []


class Handler(http.server.BaseHTTPRequestHandler):
    service = None
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        with self.service.lock:
            self.service.requests.append({"method": "GET", "target": self.path})
            found = self.path == NOTIFICATION_PATH
            status = self.service.status if found else 404
            body = self.service.body.encode("utf-8") if found else b"not found"
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, format, *args):
        pass


def answer_command(service, command):
    with service.lock:
        if "notification" in command:
            value = command["notification"]
            service.body = value if isinstance(value, str) else json.dumps(value)
        if "status" in command:
            service.status = int(command["status"])
        if command.get("clear"):
            service.requests = []
        return json.dumps(service.requests) if command.get("requests") else "ok"


def main():
    args = arguments(__doc__.split("\n")[0]).parse_args()
    Handler.service = Service()
    serve(Server((args.host, args.port), Handler), args, "update-standin-", make_certificate,
          lambda command: answer_command(Handler.service, command))


if __name__ == "__main__":
    main()
