#!/usr/bin/python3
"""Writes the seeds of the cloud reply fuzz target: the replies the cloud stand-in gives to the
synchronisation's requests (version replies, manufacturer, fixture-class and fixture pages), some
with bytes that are not UTF-8 in a record, a deletion, and the stand-in's faulty answers.

    fuzz/cloud_reply_seeds.py tests/data/cloudreply

Runs the cloud stand-in (tools/standins/cloud_server.py) over plain HTTP on 127.0.0.1, one file per
reply body, and writes a small reply of each shape that once cost a reader many times its size
(shape-*.json: the smallest elements, empty objects, the shortest deletions and those between
malformed elements, a lone surrogate escape, "ERROR" in each name or before the smallest elements,
keys that are not UTF-8, many keys of "ERROR" given again, a manufacturer page of the smallest
records, a long version reply, a long name ending in an escaped NUL), and replies whose texts Qt's
reader reads in its own way (text-*.json: texts led by a byte-order mark, in a value and in a key,
and a raw NUL in a name on a page that only Qt's rules read, for a raw control character in it). With
--large it writes instead one page of small valid fixture records as long as the fuzz target's
inputs may be (-max_len=4194304) and those shapes at 1 MiB each (the fuzz target's build reads the
page in some ten seconds and a shape in two to seven, so that a run of them alone reads them all in
its first pass in about a minute). Those are not kept with the tests, nor put beside the small
seeds: the fuzz target runs them on their own (fuzz/CloudReplyFuzzer.cpp), from a folder of theirs:

    fuzz/cloud_reply_seeds.py --large build-fuzz/corpus/cloudreply-large

Without FOLDER it writes into tests/data/cloudreply.
"""

import argparse
import json
import os
import subprocess
import sys
import urllib.error
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "tests", "data")
STANDINS = os.path.join(HERE, "..", "tools", "standins")


# The longest input the fuzz target's command lets the fuzzer make.
FUZZ_MAX_LEN = 4194304
# The size of the large seeds of the shapes.
SHAPE_LARGE = 1048576


def small_records_page(size):
    """A page of compact small records ("ID" and "VersionMod" in 6 digits, a braced GUID, the texts a
    fixture record needs) of at most size bytes, as tests/support/CloudPages.h builds it."""
    records = []
    length = len('{"data":[]}')
    number = 1
    while True:
        record = ('{"ID":"%06d","GUID":"{%08X-0000-4000-8000-%012X}","Name":"A","Manufacturer":"1",'
                  '"Class":"1","Definition":"{}","Format":"0","Version":"1","VersionMod":"%06d"}'
                  % (number % 1000000, number, number, number % 1000000))
        if length + len(record) + (1 if records else 0) > size:
            break
        length += len(record) + (1 if records else 0)
        records.append(record)
        number += 1
    return ('{"data":[' + ",".join(records) + "]}").encode("ascii")


def repeated(size, element, first=None, start=b'{"data":['):
    """A reply of about size bytes: start, then first (or element) and copies of element."""
    parts = [first if first is not None else element]
    length = len(start) + len(parts[0]) + 2
    while length + len(element) + 1 <= size:
        parts.append(element)
        length += len(element) + 1
    return start + b",".join(parts) + b"]}"


def each_named_error(size):
    return small_records_page(size).replace(b'"Name":"A"', b'"Name":"ERROR"')


def lone_surrogate(size):
    return small_records_page(size).replace(b'"Name":"A"', b'"Name":"\\ud800"', 1)


def many_keys_of_error(size):
    keys = size // 24
    return (b'{"data":[]' + b"".join(b',"%d":"ERROR"' % key for key in range(keys)) +
            b"".join(b',"%d":0' % key for key in range(keys)) + b"}")


def long_name_ending_in_nul(size):
    start = (b'{"data":[{"ID":"1","GUID":"{01234567-89AB-CDEF-0123-456789ABCDEF}","Manufacturer":"1",'
             b'"Class":"1","Format":"0","Version":"1","VersionMod":"1","Definition":"{}","Name":"')
    return start + b"x" * max(1, size - len(start) - 10) + b'\\u0000"}]}'


DELETION = b'{"ID":"1","VersionMod":"1","Flags":"16"}'

# The shapes of replies that once cost a reader many times their size, by name.
SHAPES = {
    "tiny-elements": lambda size: repeated(size, b"0"),
    "empty-objects": lambda size: repeated(size, b"{}"),
    "deletions": lambda size: repeated(size, DELETION),
    "deletions-between-malformed": lambda size: repeated(size, DELETION + b",0"),
    "keys-not-utf8": lambda size: repeated(size, b'{"\xe8":0}'),
    "lone-surrogate": lone_surrogate,
    "each-named-error": each_named_error,
    "tiny-elements-after-error": lambda size: repeated(size, b"0", b'{"ID":"1","Name":"ERROR"}'),
    "many-keys-of-error": many_keys_of_error,
    "manufacturers-smallest": lambda size: repeated(size, b'{"ID":"","Name":""}'),
    "version-long": lambda size: repeated(size, b"0", None, b'{"success":true,"version":"7","x":['),
    "long-name-ending-in-nul": long_name_ending_in_nul,
}


BOM = b"\xef\xbb\xbf"


def fixture(number, name=b"Spot", version=b"1"):
    return (b'{"ID":"%d","GUID":"{%08X-0000-4000-8000-%012X}","Name":"%s","Manufacturer":"M","Class":"1",'
            b'"Definition":"{}","Format":"0","Version":"%s","VersionMod":"%d"}'
            % (number, number, number, name, version, number))


# Replies whose texts Qt's reader reads in its own way, by name.
TEXTS = {
    "bom-version": b'{"success":true,"version":"' + BOM + b'7"}',
    "bom-manufacturers": b'{"data":[{"ID":"' + BOM + b'1","Name":"' + BOM + b'Acme"},{"ID":"2","Name":"' + BOM +
                         b'\\/B"}]}',
    "bom-data-key": b'{"' + BOM + b'data":[{"ID":"1","Name":"ERROR"}]}',
    "qt-page-bom-and-nul": b'{"n":"\x01","data":[' + fixture(1, BOM + b"Spot", BOM + b"5") + b"," +
                           fixture(2, b"a\x00b") + b',{"ID":"3","VersionMod":"3","Flags":"16","Name":"c\x00d"}]}',
}


def write_texts(folder):
    for name, body in TEXTS.items():
        with open(os.path.join(folder, "text-%s.json" % name), "wb") as out:
            out.write(body)


def write_shapes(folder, size):
    for name, make in SHAPES.items():
        with open(os.path.join(folder, "shape-%s.json" % name), "wb") as out:
            out.write(make(size))


def parse_arguments():
    """The command line; --help, an unknown option or a second folder end the script here, before
    anything is written."""
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("folder", metavar="FOLDER", nargs="?",
                        default=os.path.join(DATA, "cloudreply"),
                        help="the folder the seeds are written into, made if missing "
                             "(default: tests/data/cloudreply)")
    parser.add_argument("--large", action="store_true",
                        help="write the seeds at the fuzz target's size bound instead of the small ones")
    return parser.parse_args()


def main():
    arguments = parse_arguments()
    folder = arguments.folder
    os.makedirs(folder, exist_ok=True)
    if arguments.large:
        with open(os.path.join(folder, "fixture-page-small-records.json"), "wb") as out:
            out.write(small_records_page(FUZZ_MAX_LEN))
        write_shapes(folder, SHAPE_LARGE)
        return
    # Small enough to keep with the tests: a few records or elements of each shape.
    write_shapes(folder, 600)
    write_texts(folder)
    server = subprocess.Popen([sys.executable, os.path.join(STANDINS, "cloud_server.py"), "--plain"],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    port = int(server.stdout.readline().split()[1])

    def command(text):
        server.stdin.write(json.dumps(text) + "\n")
        server.stdin.flush()
        return server.stdout.readline().strip()

    def save(name, path):
        try:
            with urllib.request.urlopen("http://127.0.0.1:%d/index.php/%s" % (port, path), timeout=10) as reply:
                body = reply.read()
        except urllib.error.HTTPError as error:
            body = error.read()
        with open(os.path.join(folder, name), "wb") as out:
            out.write(body)

    definitions = [open(os.path.join(DATA, "json", name), encoding="utf-8").read()
                   for name in ("minimal.json", "wash.json", "old-modes.json")]
    command({"manufacturers": [[1, "Generic"], [2, {"Raw": b"Lumi\xe8re".hex()}], [3, "Maker 3", {"ID": b"3\xe9".hex()}]],
             "classes": [[1, "Dimmer"], [2, "Wash"]]})
    fixtures = []
    for number, definition in enumerate(definitions, 1):
        guid = json.loads(definition)["Id"]
        fixtures.append({"GUID": guid, "Name": "Fixture %d" % number, "Manufacturer": "1", "Class": "1",
                         "Definition": definition, "Format": "0", "Version": "1"})
    fixtures.append({"GUID": "{3F2504E0-4F89-11D3-9A0C-0305E82C3399}", "Name": "Lumiere", "Manufacturer": "2",
                     "Class": "2", "Definition": definitions[0], "Format": "0", "Version": "1",
                     "Raw": {"Name": b"Lumi\xe8re".hex()}})
    command({"fixtures": fixtures})
    command({"remove": fixtures[1]["GUID"]})

    save("manufacturer-version.json", "manufacturer/version")
    save("manufacturer-page.json", "manufacturer/get?startid=1&count=3")
    save("fixtureclass-version.json", "fixtureclass/version")
    save("fixtureclass-page.json", "fixtureclass/get?startid=1&count=2")
    save("fixture-version.json", "fixture/version")
    save("fixture-page.json", "fixture/get?startid=0&count=20&version=0&includeDfn=1")
    save("fixture-page-empty.json", "fixture/get?startid=0&count=20&version=99&includeDfn=1")
    for fault in ("error", "cut"):
        command({"faults": {"fixture/get": fault}})
        save("fixture-page-%s.json" % fault, "fixture/get?startid=0&count=20&version=0&includeDfn=1")
    server.stdin.close()
    server.wait(timeout=10)


if __name__ == "__main__":
    main()
