"""What the loopback stand-ins share: the threading server, TLS set-up with a certificate made at
start, publishing that certificate, and the run loop (ready line, commands, shut-down)."""

import argparse
import http.server
import json
import os
import secrets
import shutil
import signal
import ssl
import sys
import tempfile
import threading


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # refused handshakes and dropped connections are part of the tests


def publish(source, destination):
    """Copies the certificate to its destination whole: a reader never sees half a file."""
    temporary = destination + ".tmp-" + secrets.token_hex(4)
    shutil.copyfile(source, temporary)
    os.replace(temporary, destination)


def use_tls(server, cert_path, key_path, cert_out):
    """Serves HTTPS with the certificate; the key file is removed once loaded."""
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert_path, key_path)
    os.unlink(key_path)  # loaded; no copy stays on disk
    # The handshake runs in the connection's own thread, so a silent client holds up nobody.
    server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
    if cert_out:
        publish(cert_path, cert_out)


def run(server, serve_commands, on_stop=None):
    """Serves in a thread, prints "ready <port>", runs the command loop, then shuts down."""
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    print("ready " + str(server.server_address[1]), flush=True)
    try:
        serve_commands()
    finally:
        if on_stop is not None:
            on_stop()
        server.shutdown()
        server.server_close()


def serve(server, args, prefix, make_certificate, handle, on_stop=None):
    """Serves HTTPS (plain HTTP with --plain) with a certificate that make_certificate(folder, host)
    makes in a temporary folder, and answers commands with handle(command) until standard input
    ends; the folder goes at the end."""
    folder = tempfile.mkdtemp(prefix=prefix)
    try:
        if not args.plain:
            use_tls(server, *make_certificate(folder, args.host), args.cert_out)
        run(server, lambda: command_loop(handle), on_stop)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def arguments(description):
    """The options every stand-in takes; more can be added before parse_args. SIGTERM ends the
    program through SystemExit, so that its clean-up runs."""
    def stop(signum, frame):
        raise SystemExit(0)

    signal.signal(signal.SIGTERM, stop)
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0, help="0 picks a free port")
    parser.add_argument("--plain", action="store_true", help="plain HTTP instead of HTTPS")
    parser.add_argument("--cert-out", help="where to write the server certificate (PEM), to trust it")
    return parser


def command_loop(handle):
    """Reads one JSON object per line from standard input and prints the one-line answer that
    handle(command) gives, or "error <reason>" when the line or the command is refused."""
    for line in sys.stdin:
        line = line.strip()
        if not line:
            continue
        try:
            command = json.loads(line)
            if not isinstance(command, dict):
                raise ValueError("a command is a JSON object")
            reply = handle(command)
        except (ValueError, TypeError, KeyError, AttributeError) as problem:
            reply = "error " + str(problem)
        print(reply, flush=True)
