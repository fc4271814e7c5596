#!/usr/bin/env python3
"""A scripted caller for the interop tests of incoming connections. Connects to a loopback port,
prints "greeting <bytes>" once it has the greeting, then sends each piece given as an argument
(escapes as in Python strings), pausing between them, and finally prints "got <bytes>" with what
the other side sent after the greeting before it ended the stream (or 5 seconds passed).

  caller.py PORT PAUSE_MS PIECE...
"""
import socket
import sys
import time


def main():
    port, pause = int(sys.argv[1]), int(sys.argv[2]) / 1000.0
    pieces = [p.encode("latin-1").decode("unicode_escape").encode("latin-1") for p in sys.argv[3:]]
    s = socket.create_connection(("127.0.0.1", port))
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    greeting = s.recv(1)
    print("greeting", greeting.decode("latin-1"), flush=True)
    for i, piece in enumerate(pieces):
        if i:
            time.sleep(pause)
        s.sendall(piece)
    s.settimeout(5)
    got = b""
    try:
        while True:
            data = s.recv(65536)
            if not data:
                break
            got += data
    except socket.timeout:
        pass
    print("got", got.decode("latin-1"), flush=True)


if __name__ == "__main__":
    main()
