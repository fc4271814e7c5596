#!/usr/bin/env python3
"""A download of one shared file between two tulgo_node processes over loopback into a file,
against socat moving the same file from a file over TCP into a file on the same file system, in
the same run. Plain stream and segmented from one source. Counted from the first byte of the
received file to the last; the receiver's CPU is read from /proc (every thread's schedstat) at
both moments. Prints the throughputs, the receiver's CPU per GiB and the ratios.

usage: download_vs_socat.py [--bin DIR] [--before DIR] [--size BYTES] [--runs N]
                            [--modes plain,segmented] [--socat-blocks 8192,262144]
"""
import argparse
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

GIB = 1 << 30
TIMEOUT = 600


def cpu_ns(pid):
    """On-CPU time of every thread of the process so far, in nanoseconds."""
    total = 0
    try:
        for tid in os.listdir(f"/proc/{pid}/task"):
            try:
                with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                    total += int(f.read().split()[0])
            except OSError:
                pass
    except OSError:
        pass
    return total


def free_port(ip="127.0.0.1"):
    s = socket.socket()
    s.bind((ip, 0))
    port = s.getsockname()[1]
    s.close()
    return port


def write_source(path, size):
    block = os.urandom(1 << 20)
    with open(path, "wb") as f:
        done = 0
        i = 0
        while done < size:
            # Each MiB differs, so a piece stored at the wrong place shows in the comparison.
            piece = i.to_bytes(8, "little") + block[8:]
            n = min(len(piece), size - done)
            f.write(piece[:n])
            done += n
            i += 1
        f.flush()
        os.fsync(f.fileno())


def watch_file(path, size, pid, timeout):
    """Waits for path to appear and grow to size; (seconds, cpu seconds) from its first byte to
    its last, or None. The file is followed through its descriptor, so a rename does not lose it."""
    end = time.monotonic() + timeout
    fd = -1
    while fd < 0:
        if time.monotonic() > end:
            return None
        try:
            fd = os.open(path, os.O_RDONLY)
        except OSError:
            time.sleep(0.0005)
    try:
        while os.fstat(fd).st_size == 0:
            if time.monotonic() > end:
                return None
            time.sleep(0.0002)
        t0, c0 = time.monotonic(), cpu_ns(pid)
        while os.fstat(fd).st_size < size:
            if time.monotonic() > end:
                return None
            time.sleep(0.0002)
        t1, c1 = time.monotonic(), cpu_ns(pid)
    finally:
        os.close(fd)
    return t1 - t0, (c1 - c0) / 1e9


def settle(path):
    """Writes the file out before it goes, so that its writeback does not fall into the next
    measurement."""
    try:
        fd = os.open(path, os.O_RDONLY)
        os.fsync(fd)
        os.close(fd)
    except OSError:
        pass


def same_content(a, b):
    return subprocess.run(["cmp", "-s", a, b]).returncode == 0


def socat_run(src, out, size, block):
    port = free_port()
    rx = subprocess.Popen(["socat", "-u", "-b", str(block),
                           f"TCP-LISTEN:{port},bind=127.0.0.1,reuseaddr", f"CREATE:{out}"])
    # Until it listens.
    for _ in range(1000):
        if subprocess.run(["ss", "-Hltn", f"sport = :{port}"], capture_output=True,
                          text=True).stdout.strip():
            break
        time.sleep(0.005)
    tx = subprocess.Popen(["socat", "-u", "-b", str(block), f"OPEN:{src},rdonly",
                           f"TCP:127.0.0.1:{port}"])
    result = watch_file(out, size, rx.pid, TIMEOUT)
    tx.wait()
    rx.wait()
    ok = result is not None and same_content(src, out)
    settle(out)
    os.unlink(out)
    return result if ok else None


class Node:
    def __init__(self, binary, home, bind, tcp, sets, log):
        argv = [binary, "--home", home, "--bind", bind, "--tcp", str(tcp), "--udp", "0"]
        for s in sets:
            argv += ["--set", s]
        self.log = open(log, "w")
        self.proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=self.log, text=True, bufsize=1)
        self.lines = []
        self.cond = threading.Condition()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        if not self.wait_line(lambda l: l.startswith("ready"), 30):
            raise RuntimeError("node not ready")

    def _read(self):
        for line in self.proc.stdout:
            with self.cond:
                self.lines.append(line.rstrip("\n"))
                self.cond.notify_all()

    def wait_line(self, pred, timeout, start=0):
        end = time.monotonic() + timeout
        with self.cond:
            while True:
                for line in self.lines[start:]:
                    if pred(line):
                        return line
                left = end - time.monotonic()
                if left <= 0:
                    return None
                self.cond.wait(left)

    def run(self, command, timeout=30):
        with self.cond:
            start = len(self.lines)
        self.proc.stdin.write(command + "\n")
        self.proc.stdin.flush()
        last = self.wait_line(lambda l: l == "ok" or l.startswith("err"), timeout, start)
        with self.cond:
            got = self.lines[start:]
        if last != "ok":
            raise RuntimeError(f"{command!r}: {last}\n" + "\n".join(got))
        return got

    def stop(self):
        try:
            self.proc.stdin.write("node quit\n")
            self.proc.stdin.flush()
            self.proc.wait(20)
        except Exception:
            self.proc.kill()
            self.proc.wait()
        self.log.close()


def node_run(binary, work, src_dir, name, size, segmented, run):
    up_ip, down_ip = "127.0.1.1", "127.0.1.2"
    up_port = free_port(up_ip)
    incoming = os.path.join(work, f"incoming{run}")
    os.makedirs(incoming)
    sets = ["IncomingFilePath=" + incoming, "!AllowLoopbackTargets=1"]
    up = Node(binary, os.path.join(work, f"home-up{run}"), up_ip, up_port, sets,
              os.path.join(work, f"up{run}.log"))
    down = Node(binary, os.path.join(work, f"home-down{run}"), down_ip, 0, sets,
                os.path.join(work, f"down{run}.log"))
    try:
        up.run(f"lib\tshare\t1\tShare\t{src_dir}")
        up.run("lib scan", 600)
        remote = "Share\\" + name
        hash_text = "0"
        if segmented:
            for line in up.run("lib tree"):
                f = line.split("\t")
                if f[0] == "file" and f[1].endswith("\\" + name) and f[4] != "none":
                    hash_text = f[4].replace(",", "")
            if hash_text == "0":
                raise RuntimeError("no hash for the shared file")
        lines = down.run(f"xfer\tdownload\t{size}\t{hash_text}\t{0 if segmented else 1}\t"
                         f"Script1\talice\t8\t{remote}")
        path = next(l.split("\t")[2] for l in lines if l.startswith("download\t"))
        if not down.wait_line(lambda l: l.startswith("net\trequest\tScript1\talice"), 30):
            raise RuntimeError("no request")
        up.run(f"xfer\tupload-request\tScript1\tme\t8\t1\t{remote}")
        result = [None]
        watcher = threading.Thread(
            target=lambda: result.__setitem__(0, watch_file(path, size, down.proc.pid, TIMEOUT)))
        watcher.start()
        down.run(f"xfer\taccepted\tScript1\talice\t{up_ip}\t{up_port}\tme\t{remote}")
        watcher.join()
        done = down.wait_line(lambda l: l.startswith("moved\t"), 20)
        final = done.split("\t")[2] if done else path
        ok = result[0] is not None and same_content(os.path.join(src_dir, name), final)
        settle(final)
        if not ok:
            print("downloader:\n" + "\n".join(down.lines[-40:]) + "\nuploader:\n" +
                  "\n".join(up.lines[-40:]), file=sys.stderr)
        return result[0] if ok else None
    finally:
        up.stop()
        down.stop()
        shutil.rmtree(incoming, ignore_errors=True)


def report(label, runs, gib):
    """Median seconds and CPU seconds of the runs, as throughput and CPU per GiB."""
    t = sorted(r[0] for r in runs)[len(runs) // 2]
    c = sorted(r[1] for r in runs)[len(runs) // 2]
    print(f"  {label:<22} {gib / t * 1024:8.1f} MiB/s {c / gib:7.3f} CPU s/GiB", flush=True)
    return t, c


def main():
    global TIMEOUT
    here = os.path.dirname(os.path.abspath(__file__))
    p = argparse.ArgumentParser()
    p.add_argument("--bin", default=os.path.join(here, "..", "build-rel", "bin"))
    p.add_argument("--before", default=None, help="bin folder of an earlier build to compare")
    p.add_argument("--size", type=int, default=GIB)
    p.add_argument("--runs", type=int, default=3)
    p.add_argument("--modes", default="plain,segmented")
    # socat's default buffer, and one as large as the client's share of a read event.
    p.add_argument("--socat-blocks", default="8192,262144")
    p.add_argument("--dir", default=None, help="parent of the temporary folder")
    p.add_argument("--timeout", type=float, default=TIMEOUT)
    a = p.parse_args()
    TIMEOUT = a.timeout
    if not shutil.which("socat"):
        sys.exit("socat is missing")
    builds = [("ours", os.path.join(a.bin, "tulgo_node"))]
    if a.before:
        builds.append(("before", os.path.join(a.before, "tulgo_node")))
    blocks = [int(b) for b in a.socat_blocks.split(",")]
    work = tempfile.mkdtemp(prefix="tulgo-dl-bench-", dir=a.dir)
    try:
        src_dir = os.path.join(work, "share")
        os.makedirs(src_dir)
        name = "big.avi"
        src = os.path.join(src_dir, name)
        write_source(src, a.size)
        gib = a.size / GIB
        for mode in a.modes.split(","):
            seg = mode == "segmented"
            results = {}
            for run in range(a.runs):
                # Each run measures everything back to back.
                for b in blocks:
                    r = socat_run(src, os.path.join(work, "socat.out"), a.size, b)
                    if r:
                        results.setdefault(f"socat -b {b}", []).append(r)
                for label, binary in builds:
                    r = node_run(binary, work, src_dir, name, a.size, seg, f"{mode}{label}{run}")
                    if r:
                        results.setdefault(label, []).append(r)
            print(f"{mode}: {a.size} bytes, median of {a.runs} runs", flush=True)
            medians = {k: report(k, v, gib) for k, v in results.items()}
            for label, _ in builds:
                if label not in medians:
                    print(f"  {label}: failed")
                    continue
                t, c = medians[label]
                for ref in (k for k in medians if k.startswith("socat")):
                    rt, rc = medians[ref]
                    print(f"  {label} / {ref}: throughput {rt / t:.2f}x, receiver CPU per GiB"
                          f" {c / rc:.2f}x", flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
