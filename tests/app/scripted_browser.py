#!/usr/bin/python3
"""Stands in for the system browser when the program opens an address with xdg-open: fetches the
address and follows its redirects (the sign-in page to the program's loopback listener, the listener
to the confirmation page), trusting the certificate authorities named in the environment variable
RW_BROWSER_CA (a PEM file). Each address opened (without its query, which carries the sign-in's
values) and the end of each visit are appended to the file named by RW_BROWSER_LOG, so that a test
can see what the program opened and how it went.

Usage: xdg-open <address>   (installed under that name on the PATH of the program under test)
"""

import os
import ssl
import sys
import time
import urllib.error
import urllib.request

TIMEOUT_SECONDS = 20


def note(line):
    path = os.environ.get("RW_BROWSER_LOG")
    if not path:
        return
    with open(path, "a", encoding="utf-8") as log:
        log.write(line + "\n")


def visit(address):
    context = ssl.create_default_context(cafile=os.environ.get("RW_BROWSER_CA") or None)
    opener = urllib.request.build_opener(urllib.request.HTTPSHandler(context=context))
    try:
        with opener.open(address, timeout=TIMEOUT_SECONDS) as answer:
            answer.read()
            return "shown {} {}".format(answer.status, answer.url.split("?", 1)[0])
    except urllib.error.HTTPError as error:
        return "shown {} {}".format(error.code, error.url.split("?", 1)[0])
    except (urllib.error.URLError, OSError) as error:
        return "failed " + str(error)


def main():
    if len(sys.argv) != 2:
        print("usage: xdg-open <address>", file=sys.stderr)
        return 2
    address = sys.argv[1]
    note("opened " + address.split("?", 1)[0])
    started = time.monotonic()
    outcome = visit(address)
    note("{} ({:.1f} s)".format(outcome, time.monotonic() - started))
    return 0 if outcome.startswith("shown") else 1


if __name__ == "__main__":
    sys.exit(main())
