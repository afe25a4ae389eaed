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

import argparse
import http.server
import json
import shutil
import signal
import socketserver
import sys
import tempfile
import threading

sys.dont_write_bytecode = True  # importing the account stand-in leaves no cache in the source tree
from account_service import command_loop, serve_over_tls  # noqa: E402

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


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # refused handshakes and dropped connections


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
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0, help="0 picks a free port")
    parser.add_argument("--cert-out", help="where to write the server certificate (PEM), to trust it")
    args = parser.parse_args()

    def stop(signum, frame):
        raise SystemExit(0)

    signal.signal(signal.SIGTERM, stop)
    folder = tempfile.mkdtemp(prefix="update-standin-")
    try:
        server = Server((args.host, args.port), Handler)
        Handler.service = Service()
        serve_over_tls(server, folder, args.host, args.cert_out)
        thread = threading.Thread(target=server.serve_forever, daemon=True)
        thread.start()
        print("ready " + str(server.server_address[1]), flush=True)
        try:
            command_loop(lambda command: answer_command(Handler.service, command))
        finally:
            server.shutdown()
            server.server_close()
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
