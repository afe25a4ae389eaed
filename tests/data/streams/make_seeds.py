#!/usr/bin/env python3
"""Writes the seed streams of the binary stream tests and fuzz target into this folder.

Valid streams are named valid-*.bin, hostile ones hostile-*.bin. Object records use the test
classes 0x80FF0001 (a container: a long n, then n object references) and 0x80FF0002 (a leaf: one
long), which the tests and the fuzz target register.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
CONTAINER = 0x80FF0001
LEAF = 0x80FF0002
GUID_A = struct.pack('<IHH8B', 0x7A11C0DE, 1, 0x4000, 0x80, 1, 2, 3, 4, 5, 6, 7)


def u8(v): return struct.pack('<B', v & 0xFF)
def u16(v): return struct.pack('<H', v & 0xFFFF)
def u32(v): return struct.pack('<I', v & 0xFFFFFFFF)
def count(n): return u32(n) + u32(-n)


def header(table=0, directory=0, kind=3, version=9):
    out = u32(0x5500AAAA | (version << 16))
    if version >= 6:
        out += u32(kind) + u32(table) + u32(directory)
    return out


def utf16(text, version=1):
    units = text.encode('utf-16-le') + b'\0\0'
    return u32(version) + u32(len(units) // 2) + units


def narrow(text):
    return u32(len(text)) + text


def directory(entries, names=()):
    """entries: (offset, size, name index)."""
    out = u32(1) + count(len(entries))
    for offset, size, name in entries:
        out += u32(1) + u32(offset) + u32(size) + u32(name)
    out += count(len(names))
    for name in names:
        out += narrow(name)
    return out


def record(index, class_id, data, start):
    """A new-object record whose class-id field lies at `start`."""
    return u32(0x80000001 + index) + u32(class_id) + data + u32(start)


def write(name, data):
    with open(os.path.join(HERE, name), 'wb') as f:
        f.write(data)


def main():
    # The worked example: the long 7, one object of a core class writing the long 5, "Default".
    body = u32(7) + record(0, 0x80000042, u32(5), 24)
    write('valid-worked-example.bin', header(0, 36) + body + directory([(20, 12, 0)], [b'Default']))

    write('valid-strings.bin', header() + utf16('') + utf16('h\u00e9\u20ac') + u32(7))
    write('valid-v8-narrow.bin', header(0, 0, 3, 8) + narrow(b'caf\xe9') + narrow(b''))
    write('valid-v5.bin', header(0, 0, 3, 5) + u32(42))
    write('valid-headerless.bin', u32(0x12345678) + u32(1))
    ids = u32(0x80008001) + u32(0x80000013) + u32(0xFFF80002) + u32(0) + u32(0x00000042)
    write('valid-ids.bin', header(16 + len(ids)) + ids + u16(1) + count(1) + GUID_A + u32(1) + u32(0xFFF80002))
    typed = u16(1) + u32(2) + u32(-7) + u16(1) + u32(7) + utf16('x') + u16(1) + u32(10) + u32(3) + b'abc'
    write('valid-typed.bin', header() + typed)

    # A container holding two leaves, the second also referenced again.
    data = u32(0x80000001)  # container, index 0, class id at 20
    data += u32(CONTAINER) + u32(3)
    start_leaf0 = 16 + len(data) + 4
    data += record(1, LEAF, u32(11), start_leaf0)
    start_leaf1 = 16 + len(data) + 4
    data += record(2, LEAF, u32(12), start_leaf1)
    data += u32(3)  # a reference to index 2
    data += u32(20)  # the container's check word
    end = 16 + len(data)
    entries = [(16, end - 20, -1), (start_leaf0 - 4, 12, -1), (start_leaf1 - 4, 12, -1)]
    write('valid-container.bin', header(0, end) + data + directory(entries))

    # A container that refers to itself.
    data = u32(0x80000001) + u32(CONTAINER) + u32(1) + u32(1) + u32(20)
    write('hostile-self-reference.bin', header(0, 16 + len(data)) + data + directory([(16, len(data) - 4, -1)]))

    # A -> B -> A: A holds a reference to B (index 1, not read yet); B refers back to A.
    a = u32(0x80000001) + u32(CONTAINER) + u32(1) + u32(2) + u32(20)
    b_start = 16 + len(a) + 4
    b = u32(0x80000002) + u32(CONTAINER) + u32(1) + u32(1) + u32(b_start)
    end = 16 + len(a) + len(b)
    write('hostile-cycle.bin', header(0, end) + a + b + directory([(16, len(a) - 4, -1), (16 + len(a), len(b) - 4, -1)]))

    # Containers nested far deeper than any real stream.
    depth = 200
    data = b''
    for level in range(depth):
        data += u32(0x80000001 + level) + u32(CONTAINER) + u32(1)
    data += u32(0)
    write('hostile-deep-nesting.bin', header() + data)

    write('hostile-huge-directory.bin', header(0, 16) + u32(1) + count(0x7FFFFFFF))
    write('hostile-huge-class-table.bin', header(16, 0) + u16(1) + count(0x10000000) + GUID_A)
    write('hostile-huge-string.bin', header() + u32(1) + u32(0x7FFFFFFF) + u16(0x41))
    write('hostile-huge-blob.bin', header() + u16(1) + u32(10) + u32(0xFFFFFFF0) + b'x')
    write('hostile-offsets-past-end.bin', header(0x7FFFFFF0, 0xFFFFFFF0) + u32(7))
    # A directory entry whose record offset lies past the end; a reference to it follows.
    write('hostile-entry-past-end.bin', header(0, 20) + u32(1) + directory([(0x7FFFFFF0, 12, 0)]))
    write('hostile-broken-framing.bin', header(0, 16) + u32(1) + u32(3) + u32(0xFFFFFFFC))
    write('hostile-kind1-tables.bin', header(16, 16, 1) + u32(0))


if __name__ == '__main__':
    main()
