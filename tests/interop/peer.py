#!/usr/bin/env python3
"""A scripted TCP peer for the interop tests. Listens on a free loopback port, prints
"ready <port>", serves one caller in the chosen mode, then exits.

  halfclose N  send N bytes of a fixed pattern, end the sending side, read until the caller ends
  silent       accept and say nothing until the caller goes
  reset        accept, read a little, then reset the connection
"""
import socket
import struct
import sys


def pattern(n):
    return bytes((i * 131 + i // 977) & 0xFF for i in range(n))


def main():
    mode = sys.argv[1]
    srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    srv.bind(("127.0.0.1", 0))
    srv.listen(1)
    print("ready", srv.getsockname()[1], flush=True)
    conn, _ = srv.accept()
    if mode == "halfclose":
        conn.sendall(pattern(int(sys.argv[2])))
        conn.shutdown(socket.SHUT_WR)
    elif mode == "reset":
        conn.recv(16)
        conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        conn.close()
        print("done", flush=True)
        return
    while True:
        data = conn.recv(65536)
        if not data:
            break
    conn.close()
    print("done", flush=True)


if __name__ == "__main__":
    main()
