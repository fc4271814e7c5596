#!/usr/bin/env python3
"""Decodes settings.dat on its own, as a second opinion on what the client writes.

Usage: settings_decode.py FILE

Prints "version 30001", then one line per record in file order: "i <name>=<value>" or
"s <name>=<value>", and exits 0. A byte below 32 or 127 in a name or value is printed as \\xNN
and a backslash as \\\\, so every record stays on one line. A wrong check word, a wrong version
or a malformed record is reported on stderr with a non-zero exit code (records decoded before a
malformed one are still printed).
"""

import re
import struct
import sys

CHECK_CONSTANT = 0x2D6B1F43
VERSION = 30001
HEADER_BYTES = 16
# A name or a value with its terminator ("=" or NUL) is at most this long (older files never
# hold more than 4096).
FIELD_LIMIT = 65536
TABLE = bytes(((k * 167) % 256) ^ 0x5A for k in range(256))

EXIT_USAGE = 1
EXIT_HEADER = 2
EXIT_VERSION = 3
EXIT_RECORD = 4


class DecodeError(Exception):
    def __init__(self, code, message):
        super().__init__(message)
        self.code = code


def unscramble(data):
    """Checks the 16-byte header and returns the plain payload."""
    if len(data) < HEADER_BYTES:
        raise DecodeError(EXIT_HEADER, "shorter than the 16-byte header")
    w0, w1, w2, w3 = struct.unpack_from("<4I", data, 0)
    if w3 != (CHECK_CONSTANT + (w0 ^ w1 ^ w2)) % 2**32:
        raise DecodeError(EXIT_HEADER, "wrong check word")
    key = bytearray(data[:HEADER_BYTES])
    plain = bytearray()
    for n, c in enumerate(data[HEADER_BYTES:]):
        p = n % 16
        k = key[p]
        plain.append((c - k) % 256 if n % 3 == 0 else c ^ k)
        k = (k + c + 1) % 256
        k = ((k << 4) | (k >> 4)) & 0xFF
        key[p] = TABLE[k]
    return bytes(plain)


def shown(raw):
    out = []
    for b in raw:
        if b < 32 or b == 127:
            out.append(b"\\x%02x" % b)
        elif b == 0x5C:
            out.append(b"\\\\")
        else:
            out.append(bytes([b]))
    return b"".join(out)


def check_version(payload):
    """Checks the version line; returns the offset of the first record."""
    if len(payload) < 5:
        raise DecodeError(EXIT_VERSION, "no version word")
    (version,) = struct.unpack_from("<I", payload, 0)
    if version != VERSION:
        raise DecodeError(EXIT_VERSION, "version %d, expected %d" % (version, VERSION))
    if payload[4] != 0x0A:
        raise DecodeError(EXIT_VERSION, "no line feed after the version word")
    return 5


def records(payload, pos):
    """Yields (type, name, value) as bytes."""
    index = 0
    while pos < len(payload):
        where = "record %d at offset %d" % (index, pos)
        kind = payload[pos : pos + 1]
        if kind not in (b"i", b"s"):
            raise DecodeError(EXIT_RECORD, "%s: type byte 0x%02x" % (where, payload[pos]))
        pos += 1
        end = payload.find(b"=", pos, pos + FIELD_LIMIT)
        if end < 0:
            raise DecodeError(EXIT_RECORD, "%s: name without '=' within %d bytes" % (where, FIELD_LIMIT))
        name = payload[pos:end]
        pos = end + 1
        end = payload.find(b"\0", pos, pos + FIELD_LIMIT)
        if end < 0:
            raise DecodeError(EXIT_RECORD, "%s: value without NUL within %d bytes" % (where, FIELD_LIMIT))
        value = payload[pos:end]
        pos = end + 1
        if kind == b"i" and not (re.fullmatch(rb"-?[0-9]+", value) and -(2**31) <= int(value) < 2**31):
            raise DecodeError(EXIT_RECORD, "%s: integer value %r" % (where, value))
        yield kind, name, value
        index += 1


def main(argv):
    if len(argv) != 2:
        sys.stderr.write("usage: settings_decode.py FILE\n")
        return EXIT_USAGE
    try:
        with open(argv[1], "rb") as f:
            data = f.read()
    except OSError as e:
        sys.stderr.write("%s: %s\n" % (argv[1], e.strerror))
        return EXIT_USAGE
    out = sys.stdout.buffer
    try:
        payload = unscramble(data)
        pos = check_version(payload)
        out.write(b"version %d\n" % VERSION)
        for kind, name, value in records(payload, pos):
            out.write(kind + b" " + shown(name) + b"=" + shown(value) + b"\n")
    except DecodeError as e:
        out.flush()
        sys.stderr.write("%s: %s\n" % (argv[1], e))
        return e.code
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
