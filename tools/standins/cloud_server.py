#!/usr/bin/python3
"""Loopback stand-in for a cloud fixture database server.

Runs with Debian's python3 standard library and the openssl command. It listens on 127.0.0.1
(HTTPS with a self-signed certificate made at start, or plain HTTP with --plain) and serves the
REST interface of the fixture database:

  GET  /index.php/manufacturer/version      {"success": true, "version": "<highest id>"}
  GET  /index.php/manufacturer/get          ?startid=&count=  {"data": [{"ID", "Name"}...]} by id
  GET  /index.php/fixtureclass/version      as manufacturer/version, for fixture classes
  GET  /index.php/fixtureclass/get          as manufacturer/get
  GET  /index.php/fixture/version           {"success": true, "version": "<highest VersionMod>"}
  GET  /index.php/fixture/get               ?startid=0&count=20&version=V&includeDfn=1: the records
                                            with VersionMod above V, by VersionMod
  GET  /index.php/manufacturer/add          ?manu=&desc=   (Basic authentication) {"success", "ID"}
  GET  /index.php/fixtureclass/add          ?class=&desc=  (Basic authentication) {"success", "ID"}
  POST /index.php/fixture/add               form (Basic authentication) {"success"}
  POST /index.php/fixture/update            form (Basic authentication) {"success"}
  GET  /index.php/fixture/remove            ?guid= (Basic authentication) {"success"}
  GET  /Schema2/ltcloud.db                  the fixture set as an SQLite database, schema 2

Every number in a reply is a JSON string. Each change to a fixture gives it a new "VersionMod",
one above every earlier one; a removed fixture stays as a record with flag 0x10. Write requests
without the configured user and password are answered 401 with a Basic challenge.

On start it prints "ready <port>". It then reads commands from standard input, one JSON object
per line, and answers each with one line ("ok", a JSON text, or "error <reason>"):
  {"reset": true}                          forget all data, requests and faults
  {"manufacturers": [[id, "name"], ...]}   add manufacturers; a name {"Raw": "<hex>"} is sent as
                                           those bytes as they stand (see "Raw" below); a third
                                           element {"ID": "<hex>"} sends those bytes as the
                                           record's "ID" in place of its digits
  {"classes": [[id, "name"], ...]}         add fixture classes (categories), as manufacturers
  {"fixtures": [{record}, ...]}            add fixture records; "ID", "GUID", "Name",
                                           "Manufacturer", "Class", "Definition", "Format",
                                           "Version" as JSON values; optional "Flags" and
                                           "NumModes"; each gets the next "VersionMod";
                                           optional "VersionModSent": any JSON value sent as
                                           its "VersionMod" in fixture/get in place of the
                                           real one (a number, "99999999999", null);
                                           optional "Served": {member: JSON value} sent in
                                           fixture/get in place of the record's own members,
                                           and "Omit": [member, ...] left out of it there (a
                                           record the server serves damaged); "Raw":
                                           {member: "<hex>"} sends those bytes as they
                                           stand inside the member's quotes (bytes that
                                           need not be UTF-8, as a server whose database
                                           keeps a text in another encoding sends them)
  {"generate": {"count": n, "definition": text, "format": f, "manufacturer": id, "class": id}}
                                           add n fixtures with fresh GUIDs and that definition;
                                           "definitions": [[text, manufacturer], ...] in place of
                                           "definition" and "manufacturer" uses them in turn
  {"remove": "<guid>"}                     mark a fixture deleted (as fixture/remove does)
  {"credentials": ["user", "password"]}    the user and password write requests need
  {"faults": {"<path>": "<fault>"}}        answers to fake from now on, by request path (without
                                           "/index.php/" for the REST paths); see FAULTS. A key
                                           "<path>?<text>" applies only to requests of that path
                                           whose query holds the text
  {"trickle": {"bytes": n, "pause": s}}    the pace of the faults "trickle" and "endless": n bytes,
                                           then s seconds of pause (64 bytes and 0.1 s until set)
  {"stall": s}                             how long the fault "stall" holds an answer back (3 s until
                                           set)
  {"reply_members": {"<path>": {members}}} members added to the JSON reply of that path from now on
                                           (keys as in "faults"), beside its own; a member given as
                                           {"Bulk": ["<element>", n]} is sent as an array of copies
                                           of that JSON text, some n bytes in all (a broken
                                           server's answer swollen with what the client never asks
                                           for)
  {"requests": true}                       the requests so far: "method", "path", "query",
                                           "authorization" (true when a Basic header came),
                                           "user" (its user name), "body"
  {"clear": true}                          forget the recorded requests
  {"state": true}                          {"fixtures": n, "versionmod": highest, "guids": [...],
                                           "fixture_get_seconds": time spent answering fixture/get,
                                           "fixture_get_bytes": the largest fixture/get body sent}
  {"fixture_version": "<text>"}            the "version" that fixture/version answers from now on
                                           in place of the highest "VersionMod" (a server whose
                                           number means something else); null for the real one
  {"on_request": {"<path>": {command}}}    a command run once, just before the first request of
                                           that path is answered (keys as in "faults"): changes
                                           that land while the client is in the middle of a cycle
It stops at the end of standard input or on SIGTERM.
"""

import base64
import bisect
import html.entities
import http.server
import json
import os
import re
import secrets
import shutil
import sqlite3
import subprocess
import tempfile
import threading
import time
import urllib.parse

from standin_support import Server, arguments, serve

FAULTS = {
    "error": "the body holds the word ERROR inside a valid JSON object",
    "not-json": "the body is not JSON",
    "drop": "the connection is closed without an answer (a network error)",
    "html": "status 200 with an HTML page",
    "truncate": "the body is cut in half (the length says so)",
    "404": "status 404",
    "500": "status 500 (the server failed)",
    "stall": "the answer comes after three seconds (see \"stall\")",
    "silent": "the connection stays open without an answer for as long as the fault is set",
    "trickle": "the body comes a few bytes at a time, with a pause after each piece (see \"trickle\")",
    "endless": "status 200 and a body that never ends, sent at the trickle pace for as long as the fault is"
               " set (two minutes at most)",
    "error-text": "status 200 with a plain text body holding the word ERROR",
    "cut": "status 200 with the JSON answer cut in half, the length saying that half (a body that ends"
           " early yet arrives whole)",
    "echo-credentials": "status 401 with a Basic challenge and a plain text body that echoes the user and"
                        " password of the request's Basic header as a careless server does: as they came,"
                        " form-encoded, percent-encoded in a URL and as the header itself",
    "echo-credentials-one-byte": "status 401 whose reason phrase holds the password in Latin-1 and whose plain"
                                 " text body echoes the credentials as a careless server of one-byte text"
                                 " does: in Windows-1252 (\"?\" for what it cannot hold), percent-encoded in"
                                 " it, as HTML's named entities, as numeric entities without their \";\" and"
                                 " as the header without its padding",
}


# A text sent as raw bytes ("Raw") travels through the JSON encoding as a marker, which answer()
# then replaces with the bytes themselves.
RAW_MARK_JSON = re.compile(rb"\\u0000raw:([0-9a-f]*)\\u0000")
# A member sent as a bulk array ("Bulk" in reply_members) travels as a marker text too, which
# answer() replaces, quotes and all, with the array.
BULK_MARK_JSON = re.compile(rb'"\\u0000bulk:([0-9a-f]*):([0-9]+)\\u0000"')


def bulk_text(element, size):
    """The marker of an array of copies of the JSON text `element`, some `size` bytes in all."""
    return "\x00bulk:%s:%d\x00" % (element.encode("utf-8").hex(), int(size))


def bulk_array(mark):
    element = bytes.fromhex(mark.group(1).decode())
    copies = max(1, (int(mark.group(2)) - 2) // (len(element) + 1))
    return b"[" + element + (b"," + element) * (copies - 1) + b"]"


def raw_text(hex_bytes):
    """The marker of a text sent as the bytes that the hexadecimal digits give."""
    return "\x00raw:%s\x00" % bytes.fromhex(hex_bytes).hex()


def key_matches(key, short, query):
    """Whether a "<path>[?<text>]" key names the request: the path, and the text within its query."""
    key_path, _, key_query = key.partition("?")
    return key_path == short and key_query in query


class Store:
    """The server's fixture set, guarded by one lock."""

    def __init__(self):
        self.lock = threading.Lock()
        self.reset()
        # The pace of trickled answers: bytes a piece, seconds of pause after each (a reset keeps it).
        self.trickle = (64, 0.1)
        # How long the fault "stall" holds an answer back, in seconds (a reset keeps it).
        self.stall = 3.0

    def reset(self):
        self.manufacturers = {}  # id -> name
        self.classes = {}
        self.sent_ids = {"manufacturers": {}, "classes": {}}  # id -> the text sent as its "ID"
        self.fixtures = {}  # GUID -> record (dict of JSON strings)
        self.sent_marks = {}  # GUID -> the JSON value sent as its "VersionMod"
        self.served = {}  # GUID -> (members sent in place of its own, members left out)
        self.order = []  # (VersionMod, GUID) in the order made; an entry is stale once its record changed
        self.next_fixture_id = 1
        self.version_mod = 0
        self.requests = []
        self.faults = {}
        self.credentials = ("clouduser", "cloudpass")
        self.fixture_get_seconds = 0.0
        self.fixture_version_answer = None
        self.triggers = {}  # "<path>[?<text>]" -> command run before that request is answered
        self.reply_members = {}  # "<path>[?<text>]" -> members added to the JSON reply
        self.fixture_get_bytes = 0

    def bump(self):
        self.version_mod += 1
        return str(self.version_mod)

    def add_fixture(self, record):
        record = dict(record)
        sent = record.pop("VersionModSent", None) if "VersionModSent" in record else KeyError
        raw = {member: raw_text(text) for member, text in record.pop("Raw", {}).items()}
        served = (dict(record.pop("Served", {}), **raw), record.pop("Omit", []))
        record = {key: str(value) for key, value in record.items()}
        if "ID" not in record:
            record["ID"] = str(self.next_fixture_id)
        self.next_fixture_id = max(self.next_fixture_id, int(record["ID"]) + 1)
        record["VersionMod"] = self.bump()
        record.setdefault("NumModes", "1")
        self.fixtures[record["GUID"].upper()] = record
        self.order.append((self.version_mod, record["GUID"].upper()))
        if sent is not KeyError:
            self.sent_marks[record["GUID"].upper()] = sent
        else:
            self.sent_marks.pop(record["GUID"].upper(), None)
        self.served[record["GUID"].upper()] = served
        return record

    def records_after(self, version, count):
        """Up to count records with VersionMod above version, by VersionMod."""
        rows = []
        position = bisect.bisect_right(self.order, (version, "\uffff"))
        while position < len(self.order) and len(rows) < count:
            mod, guid = self.order[position]
            record = self.fixtures.get(guid)
            if record is not None and int(record["VersionMod"]) == mod:
                row = dict(record)
                if guid in self.sent_marks:
                    row["VersionMod"] = self.sent_marks[guid]
                replaced, left_out = self.served.get(guid, ({}, []))
                row.update(replaced)
                for member in left_out:
                    row.pop(member, None)
                rows.append(row)
            position += 1
        return rows

    def add_named(self, table, name):
        for key, value in table.items():
            if value == name:
                return key, False
        key = max(table.keys(), default=0) + 1
        table[key] = name
        return key, True

    def ordered_records(self):
        return sorted(self.fixtures.values(), key=lambda record: int(record["VersionMod"]))

    def database(self, path):
        """Writes the live fixtures as a schema 2 database file."""
        db = sqlite3.connect(path)
        try:
            db.executescript("""
                create table manufacturer (id int primary key, name varchar(255));
                create table fixture (id int primary key, name varchar(255), guid varchar(40), flags int,
                    manufacturer_id int, format int, nmodes int, version int, modver int, data blob,
                    foreign key(manufacturer_id) references manufacturer(id));
                create table fixtureclass (id int primary key, name varchar(255));
                create table modes (id integer primary key autoincrement, fixture_id int, name varchar(255),
                    mode int, ndmx int, foreign key(fixture_id) references fixture(id));
                create table attr (id integer primary key autoincrement, mode_id int, type int, name varchar(255),
                    num_channels int, coarse_chan int, fine_chan int, value_range_min int, value_range_max int,
                    foreign key(mode_id) references modes(id) on delete cascade);
                create table wheels (attr_id int, name varchar(255), range_start int, range_end int, color int,
                    vxf_command int, foreign key(attr_id) references attr(id) on delete cascade);
                create table globals (id integer primary key autoincrement, schema_version int);
                insert into globals (schema_version) values (2);
            """)
            db.executemany("insert into manufacturer values (?, ?)", sorted(self.manufacturers.items()))
            db.executemany("insert into fixtureclass values (?, ?)", sorted(self.classes.items()))
            for record in self.ordered_records():
                flags = int(record.get("Flags", "0") or 0)
                if flags & 0x10:
                    continue
                db.execute("insert into fixture values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                           (int(record["ID"]), record["Name"], record["GUID"], flags, int(record["Manufacturer"]),
                            int(record["Format"]), int(record.get("NumModes", "1")), int(record["Version"]),
                            int(record["VersionMod"]), record["Definition"].encode("utf-8")))
                db.executemany("insert into modes (fixture_id, name, mode, ndmx) values (?, ?, ?, ?)",
                               [(int(record["ID"]),) + row for row in mode_rows(record)])
            db.commit()
        finally:
            db.close()


def mode_rows(record):
    """The (name, number, channel count) of each mode of a JSON definition (format 0), as a real
    server's database lists them for the library index; none for another format or bad JSON."""
    if record.get("Format", "0") != "0":
        return []
    try:
        modes = json.loads(record["Definition"])["Attributes"]["Modes1"]
        rows = []
        for number, mode in enumerate(modes):
            channels = mode.get("dmxchannels")
            if not isinstance(channels, int):
                # Without a stored count: the channels that the mode's attributes take.
                attributes = [attribute for cell in mode.get("compartments", [])
                              for attribute in cell["attributes"]["Attributes"]]
                channels = max((attribute["Course"] + attribute.get("NumberChans", 1) for attribute in attributes),
                               default=0)
            rows.append((str(mode.get("name", "")), number, channels))
        return rows
    except (ValueError, KeyError, TypeError, AttributeError):
        return []


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "CloudStandIn/1.0"
    disable_nagle_algorithm = True  # headers and body leave at once, not a delayed-ACK wait apart
    sys_version = ""
    store = None

    def log_message(self, format, *args):  # no request log: write requests carry passwords
        pass

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def answer(self, status, body, content_type="application/json", headers=(), reason=None):
        if isinstance(body, (dict, list)):
            body = RAW_MARK_JSON.sub(lambda raw: bytes.fromhex(raw.group(1).decode()),
                                     json.dumps(body).encode("utf-8"))
            body = BULK_MARK_JSON.sub(bulk_array, body)
        elif isinstance(body, str):
            body = body.encode("utf-8")
        self.send_response(status, reason)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.send_body(body)

    def send_body(self, body):
        """Writes the body: at once, or under the fault "trickle" a piece at a time, each followed by
        a pause, so the answer is slow as a whole yet never silent for long (a slow link)."""
        if getattr(self, "fault", None) != "trickle":
            self.wfile.write(body)
            return
        step, pause = self.store.trickle
        step = max(step, 1)
        for start in range(0, len(body), step):
            self.wfile.write(body[start:start + step])
            self.wfile.flush()
            time.sleep(pause)

    def user(self):
        """The user name of a correct Basic header, or None."""
        header = self.headers.get("Authorization", "")
        if not header.startswith("Basic "):
            return None
        try:
            user, _, password = base64.b64decode(header[6:], validate=True).decode("utf-8").partition(":")
        except (ValueError, UnicodeDecodeError):
            return None
        with self.store.lock:
            return user if (user, password) == self.store.credentials else None

    def do_GET(self):
        self.dispatch(b"")

    def do_POST(self):
        self.dispatch(self.read_body())

    def dispatch(self, body):
        parts = urllib.parse.urlsplit(self.path)
        path = parts.path
        query = dict(urllib.parse.parse_qsl(parts.query, keep_blank_values=True))
        short = path[len("/index.php/"):] if path.startswith("/index.php/") else path.lstrip("/")
        header = self.headers.get("Authorization", "")
        with self.store.lock:
            self.store.requests.append({
                "method": self.command, "path": path, "query": parts.query,
                "authorization": header.startswith("Basic "), "body": body.decode("utf-8", "replace"),
                "content_type": self.headers.get("Content-Type", "")})
            fault = self.store.faults.get(short)
            for key, value in self.store.faults.items():
                if "?" in key and key_matches(key, short, parts.query):
                    fault = value
        self.fault = fault
        trigger = self.take_trigger(short, parts.query)
        if trigger is not None:
            handle_command(self.store, trigger)
        if fault == "drop":
            self.close_connection = True
            return
        if fault == "endless":
            return self.send_endless()
        if fault == "silent":
            # Silent until the fault is lifted (or two minutes pass), then the connection closes.
            deadline = time.monotonic() + 120
            while time.monotonic() < deadline:
                time.sleep(0.05)
                with self.store.lock:
                    if "silent" not in self.store.faults.values():
                        break
            self.close_connection = True
            return
        if fault == "stall":
            with self.store.lock:
                stall = self.store.stall
            time.sleep(stall)
        if fault == "404":
            return self.answer(404, "<html>not found</html>", "text/html")
        if fault == "500":
            return self.answer(500, "<html>internal server error</html>", "text/html")
        if fault == "html":
            return self.answer(200, "<html><body>Service unavailable</body></html>", "text/html")
        if fault == "error-text":
            return self.answer(200, "ERROR: the database is not available", "text/plain")
        if fault == "echo-credentials":
            return self.answer(401, echoed_credentials(header), "text/plain",
                               [("WWW-Authenticate", 'Basic realm="fixtures"')])
        if fault == "echo-credentials-one-byte":
            reason, body = echoed_credentials_one_byte(header)
            return self.answer(401, body, "text/plain; charset=windows-1252",
                               [("WWW-Authenticate", 'Basic realm="fixtures"')], reason)
        handler = ROUTES.get((self.command, short))
        if handler is None:
            return self.answer(404, {"success": False})
        if short in WRITES and self.user() is None:
            return self.answer(401, "unauthorised", "text/plain",
                               [("WWW-Authenticate", 'Basic realm="fixtures"')])
        form = dict(urllib.parse.parse_qsl(body.decode("utf-8", "replace"), keep_blank_values=True))
        reply = handler(self, query, form)
        if fault == "error":
            reply = dict(reply, message="ERROR")
        members = self.added_members(short, parts.query)
        if members and isinstance(reply, dict):
            reply = dict(reply, **members)
        if fault == "not-json":
            return self.answer(200, "this is not json", "text/plain")
        if fault == "cut" and isinstance(reply, dict):
            whole = json.dumps(reply).encode("utf-8")
            return self.answer(200, whole[: len(whole) // 2])
        if fault == "truncate" and isinstance(reply, bytes):
            self.send_response(200)
            self.send_header("Content-Length", str(len(reply)))
            self.end_headers()
            self.wfile.write(reply[: len(reply) // 2])
            self.close_connection = True
            return
        if isinstance(reply, bytes):
            return self.answer(200, reply, "application/octet-stream")
        self.answer(200, reply)

    def send_endless(self):
        """Headers, then a body without a stated length that goes on at the trickle pace until the
        fault is lifted, the client goes, or two minutes pass; then the connection closes."""
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        step, pause = self.store.trickle
        piece = b" " * max(step, 1)
        deadline = time.monotonic() + 120
        try:
            self.wfile.write(b'{"success": true, "data": [')
            while time.monotonic() < deadline:
                with self.store.lock:
                    if "endless" not in self.store.faults.values():
                        break
                self.wfile.write(piece)
                self.wfile.flush()
                time.sleep(pause)
        except OSError:
            pass  # the client gave up the reply

    def added_members(self, short, query):
        """The members set to be added to the reply of this request, or None."""
        with self.store.lock:
            for key, members in self.store.reply_members.items():
                if key_matches(key, short, query):
                    return members
        return None

    def take_trigger(self, short, query):
        """The command set to run before this request is answered, taken so that it runs once."""
        with self.store.lock:
            for key in list(self.store.triggers):
                if key_matches(key, short, query):
                    return self.store.triggers.pop(key)
        return None

    # REST ------------------------------------------------------------------------------------

    def version(self, table):
        return {"success": True, "version": str(max(table.keys(), default=0))}

    def page(self, name, query):
        table, sent_ids = getattr(self.store, name), self.store.sent_ids[name]
        start, count = int(query.get("startid", "0") or 0), min(int(query.get("count", "20") or 0), 20)
        rows = [{"ID": sent_ids.get(key, str(key)), "Name": table[key]}
                for key in sorted(table) if key >= start][:count]
        return {"success": True, "data": rows}

    def manufacturer_version(self, query, form):
        with self.store.lock:
            return self.version(self.store.manufacturers)

    def manufacturer_get(self, query, form):
        with self.store.lock:
            return self.page("manufacturers", query)

    def class_version(self, query, form):
        with self.store.lock:
            return self.version(self.store.classes)

    def class_get(self, query, form):
        with self.store.lock:
            return self.page("classes", query)

    def fixture_version(self, query, form):
        with self.store.lock:
            if self.store.fixture_version_answer is not None:
                return {"success": True, "version": self.store.fixture_version_answer}
            return {"success": True, "version": str(self.store.version_mod)}

    def fixture_get(self, query, form):
        started = time.perf_counter()
        try:
            page = self.fixture_page(query)
        finally:
            with self.store.lock:
                self.store.fixture_get_seconds += time.perf_counter() - started
        size = len(json.dumps(page).encode("utf-8"))  # as answer() encodes it
        with self.store.lock:
            self.store.fixture_get_bytes = max(self.store.fixture_get_bytes, size)
        return page

    def fixture_page(self, query):
        after = int(query.get("version", "0") or 0)
        count = min(int(query.get("count", "20") or 0), 20)
        with self.store.lock:
            rows = self.store.records_after(after, count)
        if query.get("includeDfn") != "1":
            for row in rows:
                row.pop("Definition", None)
        return {"success": True, "data": rows}

    def manufacturer_add(self, query, form):
        with self.store.lock:
            key, made = self.store.add_named(self.store.manufacturers, query.get("manu", ""))
        return {"success": made, "ID": str(key)}

    def class_add(self, query, form):
        with self.store.lock:
            key, made = self.store.add_named(self.store.classes, query.get("class", ""))
        return {"success": made, "ID": str(key)}

    def record_from(self, form):
        return {"GUID": form.get("guid", "").upper(), "Name": form.get("name", ""),
                "Manufacturer": form.get("manufacturer", "0"), "Class": form.get("type", "0"),
                "Definition": form.get("definition", ""), "Format": form.get("format", "0"),
                "Version": "1", "NumModes": form.get("nummodes", "0"), "Flags": form.get("flags", "0")}

    def fixture_add(self, query, form):
        record = self.record_from(form)
        with self.store.lock:
            if not record["GUID"] or record["GUID"] in self.store.fixtures:
                return {"success": False}
            self.store.add_fixture(record)
        return {"success": True}

    def fixture_update(self, query, form):
        record = self.record_from(form)
        with self.store.lock:
            old = self.store.fixtures.get(record["GUID"])
            if old is None:
                return {"success": False}
            record["ID"] = old["ID"]
            record["Version"] = str(int(old["Version"]) + 1)
            record["Flags"] = old.get("Flags", "0")
            self.store.add_fixture(record)
        return {"success": True}

    def fixture_remove(self, query, form):
        with self.store.lock:
            return {"success": remove(self.store, query.get("guid", ""))}

    def database(self, query, form):
        folder = tempfile.mkdtemp(prefix="cloud-standin-db-")
        try:
            path = os.path.join(folder, "ltcloud.db")
            with self.store.lock:
                self.store.database(path)
            with open(path, "rb") as source:
                return source.read()
        finally:
            shutil.rmtree(folder, ignore_errors=True)


def remove(store, guid):
    old = store.fixtures.get(guid.upper())
    if old is None or int(old.get("Flags", "0") or 0) & 0x10:
        return False
    old = dict(old, Flags=str(int(old.get("Flags", "0") or 0) | 0x10))
    old["VersionMod"] = store.bump()
    store.fixtures[guid.upper()] = old
    store.order.append((store.version_mod, guid.upper()))
    return True


ROUTES = {
    ("GET", "manufacturer/version"): Handler.manufacturer_version,
    ("GET", "manufacturer/get"): Handler.manufacturer_get,
    ("GET", "fixtureclass/version"): Handler.class_version,
    ("GET", "fixtureclass/get"): Handler.class_get,
    ("GET", "fixture/version"): Handler.fixture_version,
    ("GET", "fixture/get"): Handler.fixture_get,
    ("GET", "manufacturer/add"): Handler.manufacturer_add,
    ("GET", "fixtureclass/add"): Handler.class_add,
    ("POST", "fixture/add"): Handler.fixture_add,
    ("POST", "fixture/update"): Handler.fixture_update,
    ("GET", "fixture/remove"): Handler.fixture_remove,
    ("GET", "Schema2/ltcloud.db"): Handler.database,
}
WRITES = {"manufacturer/add", "fixtureclass/add", "fixture/add", "fixture/update", "fixture/remove"}


def header_credentials(header):
    """The user and password of a Basic header, or the text that says why there are none."""
    if not header.startswith("Basic "):
        return "no credentials"
    try:
        pair = base64.b64decode(header[6:])
    except ValueError:
        return "unreadable credentials"
    try:
        pair = pair.decode("utf-8")
    except UnicodeDecodeError:
        pair = pair.decode("latin-1")  # as Qt 5 and older clients send it
    user, _, password = pair.partition(":")
    return user, password


def echoed_credentials(header):
    """The text of a server that shows back the credentials of a Basic header it refuses."""
    credentials = header_credentials(header)
    if isinstance(credentials, str):
        return credentials
    user, password = credentials
    lower_hex = "".join(c if c.isascii() and c.isalnum() else
                        "".join("%%%02x" % b for b in c.encode("utf-8")) for c in password)
    return ("Unauthorized user %s: bad password '%s'; form user=%s&password=%s; "
            "retry https://%s:%s@cloud.example/; %s"
            % (user, password, urllib.parse.quote_plus(user), urllib.parse.quote_plus(password),
               urllib.parse.quote(user, safe=""), lower_hex, header))


def echoed_credentials_one_byte(header):
    """The reason phrase and body of a server that shows back the credentials of a Basic header it
    refuses in one-byte text and the spellings of careless escaping."""
    credentials = header_credentials(header)
    if isinstance(credentials, str):
        return "Unauthorized", credentials
    user, password = credentials

    def one_byte(text):
        return text.encode("cp1252", "replace")

    named = "".join("&%s;" % html.entities.codepoint2name[ord(c)] if ord(c) in html.entities.codepoint2name
                    else c for c in password)
    numeric = "".join(c if c.isascii() and c.isalnum() else "&#%d" % ord(c) for c in password)
    reason = "Unauthorized " + password.encode("latin-1", "replace").decode("latin-1")
    body = (b"Unauthorized user " + one_byte(user) + b": bad password '" + one_byte(password)
            + b"'; form password=" + urllib.parse.quote_plus(password, encoding="cp1252", errors="replace").encode()
            + b"; html " + one_byte(named) + b"; numeric " + numeric.encode() + b"; Basic "
            + header[6:].rstrip("=").encode())
    return reason, body


def new_guid():
    text = secrets.token_hex(16).upper()
    return "{%s-%s-%s-%s-%s}" % (text[:8], text[8:12], text[12:16], text[16:20], text[20:])


def handle_command(store, command):
    reply = "ok"
    with store.lock:
        if command.get("reset"):
            store.reset()
        for name in ("manufacturers", "classes"):
            table, sent_ids = getattr(store, name), store.sent_ids[name]
            for key, text, *sent in command.get(name, []):
                table[int(key)] = raw_text(text["Raw"]) if isinstance(text, dict) else str(text)
                if sent:
                    sent_ids[int(key)] = raw_text(sent[0]["ID"])
                else:
                    sent_ids.pop(int(key), None)
        for record in command.get("fixtures", []):
            store.add_fixture(record)
        generate = command.get("generate")
        if generate:
            # One definition, or a list of [definition, manufacturer] pairs used in turn.
            pairs = generate.get("definitions") or [[generate["definition"], generate.get("manufacturer", 1)]]
            for index in range(int(generate["count"])):
                definition, manufacturer = pairs[index % len(pairs)]
                store.add_fixture({"GUID": new_guid(), "Name": "Fixture %d" % index,
                                   "Manufacturer": manufacturer, "Class": generate.get("class", 1),
                                   "Definition": definition, "Format": generate.get("format", 0),
                                   "Version": 1})
        if "remove" in command and not remove(store, command["remove"]):
            raise ValueError("no such fixture")
        if "credentials" in command:
            store.credentials = tuple(command["credentials"])
        if "trickle" in command:
            store.trickle = (int(command["trickle"]["bytes"]), float(command["trickle"]["pause"]))
        if "stall" in command:
            store.stall = float(command["stall"])
        if "faults" in command:
            unknown = set(command["faults"].values()) - set(FAULTS)
            if unknown:
                raise ValueError("unknown faults: " + ", ".join(sorted(unknown)))
            store.faults = dict(command["faults"])
        if "fixture_version" in command:
            answer = command["fixture_version"]
            store.fixture_version_answer = None if answer is None else str(answer)
        if "on_request" in command:
            store.triggers.update(command["on_request"])
        if "reply_members" in command:
            for key, members in command["reply_members"].items():
                store.reply_members[key] = {
                    name: bulk_text(*value["Bulk"]) if isinstance(value, dict) and "Bulk" in value else value
                    for name, value in members.items()}
        if command.get("clear"):
            store.requests = []
        if command.get("requests"):
            reply = json.dumps(store.requests)
        if command.get("state"):
            reply = json.dumps({"fixtures": len(store.fixtures), "versionmod": store.version_mod,
                                "guids": sorted(store.fixtures),
                                "fixture_get_seconds": store.fixture_get_seconds,
                                "fixture_get_bytes": store.fixture_get_bytes})
    return reply


def make_certificate(folder, host):
    cert_path = os.path.join(folder, "cert.pem")
    key_path = os.path.join(folder, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key_path,
                    "-out", cert_path, "-days", "2", "-subj", "/CN=cloud fixture server stand-in",
                    "-addext", "subjectAltName=DNS:localhost,IP:" + host,
                    "-addext", "basicConstraints=critical,CA:TRUE"],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return cert_path, key_path


def main():
    args = arguments(__doc__.split("\n")[0]).parse_args()
    Handler.store = Store()
    serve(Server((args.host, args.port), Handler), args, "cloud-standin-", make_certificate,
          lambda command: handle_command(Handler.store, command))


if __name__ == "__main__":
    main()
