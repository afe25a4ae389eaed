#!/usr/bin/python3
"""Writes the seeds of the cloud reply fuzz target: the replies the cloud stand-in gives to the
synchronisation's requests (version replies, manufacturer, fixture-class and fixture pages), some
with bytes that are not UTF-8 in a record, a deletion, and the stand-in's faulty answers.

    tools/standins/cloud_reply_seeds.py tests/data/cloudreply

Runs the stand-in over plain HTTP on 127.0.0.1, one file per reply body. With --large it writes
instead one page of small valid fixture records as long as the fuzz target's inputs may be
(-max_len=4194304), the shape that costs a reader the most records for its size. That page is not
kept with the tests; the fuzz target's command writes it into its corpus folder:

    tools/standins/cloud_reply_seeds.py --large build-fuzz/corpus/cloudreply
"""

import json
import os
import subprocess
import sys
import urllib.error
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "..", "tests", "data")


# The longest input the fuzz target's command lets the fuzzer make.
FUZZ_MAX_LEN = 4194304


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


def main():
    args = [arg for arg in sys.argv[1:] if arg != "--large"]
    folder = args[0] if args else os.path.join(DATA, "cloudreply")
    os.makedirs(folder, exist_ok=True)
    if "--large" in sys.argv[1:]:
        with open(os.path.join(folder, "fixture-page-small-records.json"), "wb") as out:
            out.write(small_records_page(FUZZ_MAX_LEN))
        return
    server = subprocess.Popen([sys.executable, os.path.join(HERE, "cloud_server.py"), "--plain"],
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
