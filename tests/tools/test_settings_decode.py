"""Tests of settings_decode.py against files made by a small scrambler of its own."""

import os
import random
import struct
import subprocess
import sys
import tempfile
import unittest

DECODER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "settings_decode.py")
SETTINGS_CHECK = 0x2D6B1F43


def table_entry(k):
    return ((k * 167) % 256) ^ 0x5A


def scramble(payload, check=SETTINGS_CHECK, words=None):
    """Header of three random words and the check word, then the payload scrambled forwards."""
    if words is None:
        words = [random.getrandbits(32) for _ in range(3)]
    w0, w1, w2 = words
    header = struct.pack("<4I", w0, w1, w2, (check + (w0 ^ w1 ^ w2)) & 0xFFFFFFFF)
    key = list(header)
    out = bytearray(header)
    for n, b in enumerate(payload):
        p = n % 16
        c = (b + key[p]) & 0xFF if n % 3 == 0 else b ^ key[p]
        k = (key[p] + c + 1) & 0xFF
        k = ((k * 16) + (k // 16)) & 0xFF
        key[p] = table_entry(k)
        out.append(c)
    return bytes(out)


def settings(records, version=30001, line_end=b"\n"):
    body = struct.pack("<I", version) + line_end
    for kind, name, value in records:
        body += kind + name + b"=" + value + b"\0"
    return body


class DecoderTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def decode(self, data):
        path = os.path.join(self.dir.name, "settings.dat")
        with open(path, "wb") as f:
            f.write(data)
        run = subprocess.run([sys.executable, "-B", DECODER, path], capture_output=True)
        return run.returncode, run.stdout, run.stderr

    def assertDecodes(self, data, lines):
        code, out, err = self.decode(data)
        self.assertEqual(code, 0, err)
        self.assertEqual(out, b"".join(line + b"\n" for line in [b"version 30001"] + lines))

    def assertRefused(self, data, code):
        got, _, err = self.decode(data)
        self.assertEqual(got, code)
        self.assertNotEqual(err, b"")

    def test_known_bytes(self):
        # Header words 0x40302010, 0, 0; payload "version, s A=B, i N=7, s x=" scrambled by hand.
        header = struct.pack("<4I", 0x40302010, 0, 0, (SETTINGS_CHECK + 0x40302010) & 0xFFFFFFFF)
        body = bytes.fromhex("41553040 0a 73413d4200 694e 90089be0 015600")
        self.assertEqual(scramble(settings([(b"s", b"A", b"B"), (b"i", b"N", b"7"), (b"s", b"x", b"")]),
                                  words=[0x40302010, 0, 0]), header + body)
        self.assertDecodes(header + body, [b"s A=B", b"i N=7", b"s x="])

    def test_records_in_file_order(self):
        records = [
            (b"i", b"TCPPort", b"6699"),
            (b"s", b"IncomingFilePath", b"/home/u/Music/"),
            (b"i", b"Negative", b"-2147483648"),
            (b"s", b"Formula", b"a=b=c"),
            (b"s", b"Empty", b""),
            (b"i", b"TCPPort", b"0"),
            (b"s", b"Odd", b"tab\tand\\slash \xc3\xa9"),
        ]
        self.assertDecodes(scramble(settings(records)), [
            b"i TCPPort=6699",
            b"s IncomingFilePath=/home/u/Music/",
            b"i Negative=-2147483648",
            b"s Formula=a=b=c",
            b"s Empty=",
            b"i TCPPort=0",
            b"s Odd=tab\\x09and\\\\slash \xc3\xa9",
        ])

    def test_no_records(self):
        self.assertDecodes(scramble(settings([])), [])

    def test_long_payload_keeps_the_key_in_step(self):
        records = [(b"s", b"Key%d" % i, bytes(random.randrange(32, 127) for _ in range(i * 7 % 300)))
                   for i in range(200)]
        expected = [b"s " + n + b"=" + v.replace(b"\\", b"\\\\") for _, n, v in records]
        self.assertDecodes(scramble(settings(records)), expected)

    def test_field_limits(self):
        longest = b"n" * 65535
        self.assertDecodes(scramble(settings([(b"s", longest, longest)])), [b"s " + longest + b"=" + longest])
        self.assertRefused(scramble(settings([(b"s", longest + b"n", b"v")])), 4)
        self.assertRefused(scramble(settings([(b"s", b"k", longest + b"v")])), 4)

    def test_refused_files(self):
        good = settings([(b"i", b"A", b"1")])
        cases = {
            "wrong check constant": (scramble(good, check=SETTINGS_CHECK + 1), 2),
            "shorter than the header": (scramble(good)[:15], 2),
            "empty file": (b"", 2),
            "wrong version": (scramble(settings([], version=30000)), 3),
            "no line feed after the version": (scramble(settings([], line_end=b"\r")), 3),
            "header only": (scramble(b""), 3),
            "unknown type byte": (scramble(good + b"xB=2\0"), 4),
            "truncated record": (scramble(good + b"sB=unfinished"), 4),
            "record without '='": (scramble(good + b"s"), 4),
            "integer that is not a number": (scramble(settings([(b"i", b"A", b"12x")])), 4),
            "integer beyond 32 bits": (scramble(settings([(b"i", b"A", b"2147483648")])), 4),
        }
        for name, (data, code) in cases.items():
            with self.subTest(name):
                self.assertRefused(data, code)

    def test_records_before_a_bad_one_are_printed(self):
        code, out, _ = self.decode(scramble(settings([(b"i", b"A", b"1")]) + b"?"))
        self.assertEqual(code, 4)
        self.assertEqual(out, b"version 30001\ni A=1\n")

    def test_usage(self):
        run = subprocess.run([sys.executable, "-B", DECODER], capture_output=True)
        self.assertNotEqual(run.returncode, 0)
        missing = subprocess.run([sys.executable, "-B", DECODER, os.path.join(self.dir.name, "none")],
                                 capture_output=True)
        self.assertNotEqual(missing.returncode, 0)


if __name__ == "__main__":
    unittest.main()
