#!/usr/bin/python3
"""Loopback stand-in for the account service: an OAuth 2 / OpenID Connect authorisation server.

Runs with Debian's python3 and python3-cryptography only. It listens on 127.0.0.1 (HTTPS with a
self-signed certificate made at start, or plain HTTP with --plain) and serves:

  GET  /oauth2/auth                   sign-in page: redirects at once to the loopback redirect
                                      address with "code" first, then "state"
  POST /oauth2/token                  code exchange (S256 PKCE, redirect and client checks,
                                      single-use codes), refresh (new identity and refresh
                                      tokens) and the device-code grant
  POST /oauth2/device_authorization   device sign-in: a device code and a user code
  POST /oauth2/device_token           device sign-in: "authorization_pending" once, then tokens
  GET  /.well-known/jwks.json         the key set that signs identity tokens
  GET  /userinfo                      the user's details (Bearer; 401 "invalid_token")
  POST /v1/events                     the user-details-refreshed event (Bearer)
  GET  /picture/<name>                the account picture
  GET  /signed-in                     the confirmation page shown after sign-in

Identity tokens are RS256 with "typ" "JWT" and a "kid"; "iss" is the origin followed by "/",
"aud" an array holding the client id, and "nonce" echoes the sign-in's nonce.

On start it prints "ready <port>" on standard output. It then reads commands from standard input,
one JSON object per line, and answers each with one line:
  {"user": {...}}          replace the test user (members of the user-info answer); "ok"
  {"faults": ["name"...]}  behaviour to fake from now on (see FAULTS); "ok"
  {"picture": {"content_type": "image/jpeg"}}  what /picture/ serves; "ok"
  {"requests": true}       the requests received so far, as one JSON array; each has "method",
                           "target", "version", "headers" ([name, value] pairs in the order
                           received) and "body_base64"
  {"clear": true}          forget the recorded requests; "ok"
  {"reset": true}          the test user and what /picture/ serves as they were at start; "ok"
  {"misbehave": {"<path>": "<how>", ...}}  from now on, answers to requests for these paths (the
                           target without its query; a path ending in "/" covers everything under
                           it) misbehave (see MISBEHAVIOUR); an empty object ends every
                           misbehaviour and releases held answers; "ok"
  {"sign_in": "<address>"} the sign-in page's answer to a browser for that address, as
                           "302 <redirect address>" or "400 <reason>" (signs the test user in)
It stops at the end of standard input or on SIGTERM.

Nothing here is a secret: keys are made afresh at every start and never leave the process, apart
from the certificate (public) written to --cert-out.
"""

import base64
import datetime
import hashlib
import http.server
import ipaddress
import json
import os
import secrets
import struct
import threading
import time
import urllib.parse
import zlib

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import padding, rsa
from cryptography.x509.oid import NameOID

from standin_support import Server, arguments, serve

FAULTS = {
    "deny-sign-in": "the sign-in page redirects with error=access_denied before the state",
    "refuse-code": "the code exchange answers 400 invalid_grant",
    "wrong-nonce": "identity tokens carry another nonce than the one asked for",
    "bad-signature": "identity tokens are signed with a key outside the key set",
    "expired-token": "user info answers 401 token_expired",
    "server-error": "every endpoint answers 500",
    "cut-body": "answers announce more body bytes than they send, then close",
    "stall": "answers are held back until the stand-in stops",
    "redirect-token": "the token endpoint answers 307 to another address",
}

MISBEHAVIOUR = {
    "stall": "nothing is answered; the request is held until the misbehaviour ends or the stand-in stops",
    "endless": "200 with a chunked body that never ends (the bytes flow as fast as they are read)",
    "huge": "200 announcing a body of 2 GiB (for a picture: a PNG signature, then zeros), sent until the "
            "client goes",
    "trickle": "200 with a chunked body of one byte every 0.5 s, never ending",
}
HUGE_BYTES = 2 * 1024 * 1024 * 1024

UNRESERVED = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~"


def b64url(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode("ascii")


def int_bytes(number):
    return number.to_bytes((number.bit_length() + 7) // 8, "big")


def random_text(length, alphabet=UNRESERVED):
    return "".join(secrets.choice(alphabet) for _ in range(length))


def tiny_png():
    """A 1x1 PNG, built here so that no binary file is needed."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    header = struct.pack(">IIBBBBB", 1, 1, 8, 6, 0, 0, 0)
    pixels = zlib.compress(b"\x00\xff\x80\x00\xff")
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", pixels) + chunk(b"IEND", b"")


class Service:
    """The state the handlers share, guarded by one lock."""

    def __init__(self, origin, client_id):
        self.lock = threading.Lock()
        self.stopping = threading.Event()
        self.origin = origin
        self.client_id = client_id
        self.signing_key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
        self.foreign_key = None  # made on first use by "bad-signature"
        self.kid = "standin-" + secrets.token_hex(4)
        self.faults = set()
        self.misbehaviour = {}
        self.released = threading.Event()  # set when the current misbehaviour ends
        self.reset()
        self.codes = {}
        self.access_tokens = {}
        self.refresh_tokens = {}
        self.device_codes = {}
        self.requests = []

    def reset(self):
        """The test user and the picture's content type as at start (caller holds the lock)."""
        self.user = {
            "sub": "user-0001",
            "email": "tester@example.com",
            "given_name": "Test",
            "family_name": "User",
            "picture": self.origin + "/picture/avatar.png",
            "picture_updated_at": 1700000000,
            "updated_at": 1700000000,
        }
        self.picture_type = "image/png"

    def fault(self, name):
        with self.lock:
            return name in self.faults

    def misbehaviour_for(self, path):
        """How the answer for the path misbehaves (or None), and the event that ends it."""
        with self.lock:
            for prefix, how in self.misbehaviour.items():
                if path == prefix or (prefix.endswith("/") and path.startswith(prefix)):
                    return how, self.released
            return None, self.released

    def identity_token(self, sub, nonce):
        now = int(time.time())
        header = {"alg": "RS256", "kid": self.kid, "typ": "JWT"}
        payload = {"iss": self.origin + "/", "sub": sub, "aud": [self.client_id], "iat": now, "exp": now + 3600,
                   "auth_time": now}
        if nonce is not None:
            payload["nonce"] = nonce + "x" if self.fault("wrong-nonce") else nonce
        signing_input = (b64url(json.dumps(header, separators=(",", ":")).encode()) + "." +
                         b64url(json.dumps(payload, separators=(",", ":")).encode()))
        key = self.signing_key
        if self.fault("bad-signature"):
            with self.lock:
                if self.foreign_key is None:
                    self.foreign_key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
                key = self.foreign_key
        signature = key.sign(signing_input.encode("ascii"), padding.PKCS1v15(), hashes.SHA256())
        return signing_input + "." + b64url(signature)

    def token_answer(self, sub, nonce):
        access = random_text(40)
        refresh = random_text(40)
        with self.lock:
            self.access_tokens[access] = sub
            self.refresh_tokens[refresh] = (self.client_id, sub)
        return {"access_token": access, "expires_in": 3600, "id_token": self.identity_token(sub, nonce),
                "refresh_token": refresh, "scope": "openid offline products:write", "token_type": "bearer"}

    def sign_in(self, query_text):
        """The sign-in page's decision for its query: (302, redirect address) or (400, reason)."""
        query = dict(urllib.parse.parse_qsl(query_text, keep_blank_values=True))
        redirect = query.get("redirect_uri", "")
        parts = urllib.parse.urlsplit(redirect)
        try:
            port = parts.port
        except ValueError:
            port = None
        loopback = parts.scheme == "http" and parts.hostname in ("localhost", "127.0.0.1") and port
        # A refused request is never redirected: only a checked loopback address receives codes.
        if not loopback or parts.path != "/authorise" or parts.query:
            return 400, "The redirect address must be http://localhost:<port>/authorise."
        if query.get("client_id") != self.client_id:
            return 400, "Unknown client."
        if (query.get("response_type") != "code" or query.get("code_challenge_method") != "S256"
                or not query.get("code_challenge") or not query.get("state") or not query.get("nonce")):
            return 400, "Missing or wrong sign-in parameters."
        state = urllib.parse.quote(query["state"], safe="")
        if self.fault("deny-sign-in"):
            return 302, (redirect + "?error=access_denied&error_description=" +
                         urllib.parse.quote("The user refused the sign-in.", safe="") + "&state=" + state)
        code = random_text(32)
        with self.lock:
            self.codes[code] = {"client_id": query["client_id"], "redirect_uri": redirect,
                                "challenge": query["code_challenge"], "nonce": query["nonce"],
                                "sub": self.user.get("sub", "")}
        return 302, redirect + "?code=" + code + "&state=" + state

    def key_set(self):
        numbers = self.signing_key.public_key().public_numbers()
        return {"keys": [{"alg": "RS256", "e": b64url(int_bytes(numbers.e)), "kid": self.kid, "kty": "RSA",
                          "n": b64url(int_bytes(numbers.n)), "use": "sig"}]}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "AccountStandIn/1.0"
    sys_version = ""
    service = None  # set before the server starts

    def log_message(self, format, *args):  # no request log: answers carry tokens
        pass

    # Reading ---------------------------------------------------------------------------------

    def read_body(self):
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            body = b""
            while True:
                size_line = self.rfile.readline(1024)
                size = int(size_line.split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    while self.rfile.readline(1024) not in (b"\r\n", b"\n", b""):
                        pass
                    return body
                body += self.rfile.read(size)
                self.rfile.readline(1024)
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def record(self, body):
        entry = {"method": self.command, "target": self.path, "version": self.request_version,
                 "headers": [[name, value] for name, value in self.headers.items()],
                 "body_base64": base64.b64encode(body).decode("ascii")}
        with self.service.lock:
            self.service.requests.append(entry)

    def form(self, body):
        try:
            pairs = urllib.parse.parse_qsl(body.decode("utf-8"), keep_blank_values=True, strict_parsing=bool(body))
        except (UnicodeDecodeError, ValueError):
            return None
        values = {}
        for name, value in pairs:
            if name in values:
                return None  # a repeated parameter is refused, as OAuth 2 asks
            values[name] = value
        return values

    def bearer_subject(self):
        authorization = self.headers.get("Authorization", "")
        if not authorization.startswith("Bearer "):
            return None
        with self.service.lock:
            return self.service.access_tokens.get(authorization[len("Bearer "):])

    # Writing ---------------------------------------------------------------------------------

    def answer(self, status, body=b"", content_type="application/json", headers=()):
        if isinstance(body, (dict, list)):
            body = json.dumps(body).encode("utf-8")
        elif isinstance(body, str):
            body = body.encode("utf-8")
        if self.service.fault("stall"):
            self.service.stopping.wait(60)
        cut = self.service.fault("cut-body") and len(body) > 0
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        if content_type:
            self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body) + (100 if cut else 0)))
        self.send_header("Cache-Control", "no-store")
        if cut:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        self.wfile.write(body)
        self.wfile.flush()

    def misbehave(self, how, released):
        """Answers as the misbehaviour says, until the client goes, the misbehaviour ends or the
        stand-in stops."""
        self.close_connection = True
        ended = lambda: released.is_set() or self.service.stopping.is_set()
        if how == "stall":
            while not ended():
                released.wait(0.1)
            return
        self.send_response(200)
        picture = self.path.startswith("/picture/")
        self.send_header("Content-Type", self.service.picture_type if picture else "application/json")
        if how == "huge":
            self.send_header("Content-Length", str(HUGE_BYTES))
        else:
            self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        block = b"\0" * 65536
        try:
            if how == "huge":
                self.wfile.write(b"\x89PNG\r\n\x1a\n" if picture else b"{")
                sent = 0
                while sent < HUGE_BYTES and not ended():
                    self.wfile.write(block)
                    sent += len(block)
            elif how == "endless":
                while not ended():
                    self.wfile.write(b"10000\r\n" + block + b"\r\n")
            else:  # trickle
                while not ended():
                    self.wfile.write(b"1\r\n \r\n")
                    self.wfile.flush()
                    released.wait(0.5)
        except OSError:
            pass  # the client went away: the point of the exercise

    def oauth_error(self, status, error, description):
        self.answer(status, {"error": error, "error_description": description})

    # Dispatch --------------------------------------------------------------------------------

    def do_GET(self):
        self.dispatch(b"")

    def do_HEAD(self):
        self.dispatch(b"")

    def do_POST(self):
        self.dispatch(self.read_body())

    def do_DELETE(self):
        self.dispatch(self.read_body())

    def dispatch(self, body):
        self.record(body)
        how, released = self.service.misbehaviour_for(urllib.parse.urlsplit(self.path).path)
        if how is not None:
            return self.misbehave(how, released)
        if self.service.fault("server-error"):
            return self.oauth_error(500, "server_error", "The stand-in was asked to fail.")
        target = urllib.parse.urlsplit(self.path)
        routes = {
            ("GET", "/oauth2/auth"): self.sign_in_page,
            ("POST", "/oauth2/token"): self.token,
            ("POST", "/oauth2/device_token"): self.token,
            ("POST", "/oauth2/device_authorization"): self.device_authorization,
            ("GET", "/.well-known/jwks.json"): self.jwks,
            ("GET", "/userinfo"): self.user_info,
            ("POST", "/v1/events"): self.event,
            ("GET", "/signed-in"): self.confirmation_page,
        }
        route = routes.get((self.command, target.path))
        if route is not None:
            return route(target, body)
        if self.command in ("GET", "HEAD") and target.path.startswith("/picture/"):
            return self.picture(target, body)
        return self.oauth_error(404, "not_found", "No such endpoint.")

    # Endpoints -------------------------------------------------------------------------------

    def sign_in_page(self, target, body):
        status, text = self.service.sign_in(target.query)
        if status == 302:
            return self.answer(302, b"", None, [("Location", text)])
        self.answer(status, text, "text/plain")

    def token(self, target, body):
        if self.service.fault("redirect-token"):
            return self.answer(307, b"", None, [("Location", self.service.origin + "/oauth2/token-moved")])
        form = self.form(body)
        if form is None:
            return self.oauth_error(400, "invalid_request", "The body is not a form.")
        grant = form.get("grant_type")
        if form.get("client_id") != self.service.client_id:
            return self.oauth_error(401, "invalid_client", "Unknown client.")
        if grant == "authorization_code":
            return self.code_exchange(form)
        if grant == "refresh_token":
            return self.refresh(form)
        if grant == "urn:ietf:params:oauth:grant-type:device_code":
            return self.device_token(form)
        return self.oauth_error(400, "unsupported_grant_type", "Unknown grant type.")

    def code_exchange(self, form):
        with self.service.lock:
            grant = self.service.codes.pop(form.get("code", ""), None)  # single use, whatever follows
        if grant is None or self.service.fault("refuse-code"):
            return self.oauth_error(400, "invalid_grant", "The code is unknown, used or refused.")
        if form.get("redirect_uri") != grant["redirect_uri"] or form.get("client_id") != grant["client_id"]:
            return self.oauth_error(400, "invalid_grant", "The code was issued for another redirect or client.")
        verifier = form.get("code_verifier", "")
        if not 43 <= len(verifier) <= 128 or b64url(hashlib.sha256(verifier.encode()).digest()) != grant["challenge"]:
            return self.oauth_error(400, "invalid_grant", "The code verifier does not match the challenge.")
        self.answer(200, self.service.token_answer(grant["sub"], grant["nonce"]))

    def refresh(self, form):
        with self.service.lock:
            owner = self.service.refresh_tokens.pop(form.get("refresh_token", ""), None)
        if owner is None or owner[0] != form.get("client_id"):
            return self.oauth_error(400, "invalid_grant", "The refresh token is unknown or used.")
        self.answer(200, self.service.token_answer(owner[1], None))

    def device_authorization(self, target, body):
        form = self.form(body)
        if form is None or form.get("client_id") != self.service.client_id:
            return self.oauth_error(401, "invalid_client", "Unknown client.")
        device_code = random_text(40)
        user_code = random_text(8, "BCDFGHJKLMNPQRSTVWXZ")
        with self.service.lock:
            self.service.device_codes[device_code] = {"polls": 0, "sub": self.service.user.get("sub", "")}
        verification = self.service.origin + "/device"
        self.answer(200, {"device_code": device_code, "user_code": user_code, "verification_uri": verification,
                          "verification_uri_complete": verification + "?user_code=" + user_code,
                          "expires_in": 600, "interval": 1})

    def device_token(self, form):
        with self.service.lock:
            grant = self.service.device_codes.get(form.get("device_code", ""))
            if grant is not None:
                grant["polls"] += 1
                if grant["polls"] > 1:
                    del self.service.device_codes[form["device_code"]]
        if grant is None:
            return self.oauth_error(400, "expired_token", "The device code is unknown.")
        if grant["polls"] == 1:
            return self.oauth_error(400, "authorization_pending", "The user has not signed in yet.")
        self.answer(200, self.service.token_answer(grant["sub"], None))

    def jwks(self, target, body):
        self.answer(200, self.service.key_set())

    def user_info(self, target, body):
        subject = self.bearer_subject()
        if self.service.fault("expired-token"):
            return self.oauth_error(401, "token_expired", "The access token has expired.")
        if subject is None:
            return self.answer(401, {"error": "invalid_token", "error_description": "The access token is not valid."},
                               headers=[("WWW-Authenticate", 'Bearer error="invalid_token"')])
        with self.service.lock:
            user = dict(self.service.user)
        user["sub"] = subject
        self.answer(200, user)

    def event(self, target, body):
        if self.bearer_subject() is None:
            return self.oauth_error(401, "invalid_token", "The access token is not valid.")
        try:
            json.loads(body.decode("utf-8"))
        except (UnicodeDecodeError, ValueError):
            return self.oauth_error(400, "invalid_request", "The event is not JSON.")
        self.answer(200, {"status": "accepted"})

    def picture(self, target, body):
        with self.service.lock:
            content_type = self.service.picture_type
        self.answer(200, b"" if self.command == "HEAD" else tiny_png(), content_type)

    def confirmation_page(self, target, body):
        self.answer(200, "<html><body>You are signed in. You may close this page.</body></html>",
                    "text/html; charset=utf-8")


def make_certificate(folder, host):
    key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
    name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "account service stand-in")])
    now = datetime.datetime.now(datetime.timezone.utc)
    certificate = (x509.CertificateBuilder()
                   .subject_name(name).issuer_name(name).public_key(key.public_key())
                   .serial_number(x509.random_serial_number())
                   .not_valid_before(now - datetime.timedelta(minutes=5))
                   .not_valid_after(now + datetime.timedelta(days=2))
                   .add_extension(x509.SubjectAlternativeName([
                       x509.DNSName("localhost"), x509.IPAddress(ipaddress.ip_address(host))]), critical=False)
                   .add_extension(x509.BasicConstraints(ca=True, path_length=None), critical=True)
                   .sign(key, hashes.SHA256()))
    cert_path = os.path.join(folder, "cert.pem")
    key_path = os.path.join(folder, "key.pem")
    with open(cert_path, "wb") as out:
        out.write(certificate.public_bytes(serialization.Encoding.PEM))
    with open(os.open(key_path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600), "wb") as out:
        out.write(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                    serialization.NoEncryption()))
    return cert_path, key_path


def answer_command(service, command):
    with service.lock:
        if command.get("reset"):
            service.reset()
        if "user" in command:
            service.user = dict(command["user"])
        if "faults" in command:
            unknown = set(command["faults"]) - set(FAULTS)
            if unknown:
                raise ValueError("unknown faults: " + ", ".join(sorted(unknown)))
            service.faults = set(command["faults"])
        if "misbehave" in command:
            paths = command["misbehave"]
            if not isinstance(paths, dict) or set(paths.values()) - set(MISBEHAVIOUR):
                raise ValueError("misbehave takes {path: one of " + ", ".join(sorted(MISBEHAVIOUR)) + "}")
            service.released.set()  # held answers of the previous misbehaviour go
            service.released = threading.Event()
            service.misbehaviour = dict(paths)
        if "picture" in command:
            service.picture_type = command["picture"].get("content_type", "image/png")
        if command.get("clear"):
            service.requests = []
        reply = json.dumps(service.requests) if command.get("requests") else "ok"
    if "sign_in" in command:
        # What the sign-in page answers for this address or query, as a browser would see
        # it: "302 <redirect address>" or "400 <reason>".
        status, text = service.sign_in(urllib.parse.urlsplit(command["sign_in"]).query or command["sign_in"])
        reply = str(status) + " " + text
    return reply


def main():
    parser = arguments(__doc__.split("\n")[0])
    parser.add_argument("--client-id", default="rigwright-studio-test")
    args = parser.parse_args()
    server = Server((args.host, args.port), Handler)
    origin = ("http" if args.plain else "https") + "://" + args.host + ":" + str(server.server_address[1])
    Handler.service = Service(origin, args.client_id)
    serve(server, args, "account-standin-", make_certificate,
          lambda command: answer_command(Handler.service, command), on_stop=Handler.service.stopping.set)


if __name__ == "__main__":
    main()
