"""The node's content hash against content_fold.py on deterministic files.

The node program comes from the TULGO_NODE environment variable."""

import hashlib
import os
import subprocess
import tempfile
import unittest

import content_fold

BLOCK = content_fold.BLOCK
NODE = os.environ.get("TULGO_NODE", "")


def pattern(size, seed=b"tulgo"):
    """The same bytes on every run; no block repeats another."""
    return hashlib.shake_128(seed).digest(size)


def lib_info(paths, home):
    commands = "".join("lib info %s\n" % p for p in paths)
    run = subprocess.run([NODE, "--home", home], input=commands.encode(), capture_output=True,
                         timeout=120)
    lines = run.stdout.decode().splitlines()
    infos = []
    for line in lines:
        fields = line.split("\t")
        if fields[0] == "info":
            infos.append(dict(f.split("=", 1) for f in fields[1:]))
        elif fields[0] == "err":
            infos.append(None)
    return infos


@unittest.skipUnless(os.access(NODE, os.X_OK), "TULGO_NODE does not name the node program")
class FoldAgreementTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        cls.big = pattern(BLOCK * 60)

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def write(self, name, data):
        path = os.path.join(self.dir.name, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def test_sizes_around_chunk_and_block_edges(self):
        sizes = [0, 1, 16, 17, 32, 33, BLOCK, BLOCK * 5 + 100, BLOCK * 60]
        paths = [self.write("f%d.bin" % n, self.big[:n])
                 for n in sizes]
        infos = lib_info(paths, self.dir.name)
        self.assertEqual(len(infos), len(paths))
        for size, path, info in zip(sizes, paths, infos):
            with self.subTest(size=size):
                self.assertIsNotNone(info)
                expected = content_fold.words_text(content_fold.content_hash(path))
                self.assertEqual(info["hash"], expected)
                self.assertEqual(info["size"], str(size))
                self.assertEqual(info["full"], str(size))
                self.assertEqual(info["tail"], "1")
        # Up to 16 bytes fold no chunk at all; nothing is read from an empty file.
        self.assertEqual(infos[0]["hash"], "none")
        self.assertEqual(infos[1]["hash"], "00000000,00000000,00000000,00000000")
        self.assertEqual(infos[2]["hash"], infos[1]["hash"])
        self.assertNotEqual(infos[3]["hash"], infos[1]["hash"])

    def test_only_grid_blocks_count(self):
        # 60 blocks: every sixth block is sampled.
        def patched(block):
            data = bytearray(self.big)
            data[block * BLOCK + 1000] ^= 0xFF
            return bytes(data)

        paths = [self.write("plain.bin", self.big), self.write("b3.bin", patched(3)),
                 self.write("b6.bin", patched(6))]
        plain, off_grid, on_grid = (i["hash"] for i in lib_info(paths, self.dir.name))
        self.assertEqual(off_grid, plain)
        self.assertNotEqual(on_grid, plain)
        self.assertEqual(on_grid, content_fold.words_text(content_fold.content_hash(paths[2])))


@unittest.skipUnless(os.access(NODE, os.X_OK), "TULGO_NODE does not name the node program")
class NodeNamesTest(unittest.TestCase):
    def test_incomplete_name_and_refused_files(self):
        with tempfile.TemporaryDirectory() as d:
            song = os.path.join(d, "__INCOMPLETE___song03020100070605040b0a09080f0e0d0c"
                                   "002dc6c000800000ac44000000b4.mp3")
            open(song, "wb").close()
            fifo = os.path.join(d, "pipe.bin")
            os.mkfifo(fifo)
            link = os.path.join(d, "link.bin")
            os.symlink(song, link)
            info, from_fifo, from_link = lib_info([song, fifo, link], d)
        self.assertEqual(info["hash"], "03020100,07060504,0b0a0908,0f0e0d0c")
        self.assertEqual((info["size"], info["full"], info["tail"]), ("0", "3000000", "0"))
        self.assertEqual((info["akbps"], info["rate"], info["duration"]), ("128", "44100", "180"))
        self.assertIsNone(from_fifo)
        self.assertIsNone(from_link)


class FoldExampleTest(unittest.TestCase):
    def test_forty_letters(self):
        data = b"abcdefghijklmnopqrstuvwxyz0123456789ABCD"
        self.assertEqual(content_fold.words_text(content_fold.fold(bytes(16), data)),
                         "cb8a96aa,8bb292d6,b94f96aa,49479a63")


if __name__ == "__main__":
    unittest.main()
