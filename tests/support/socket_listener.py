#!/usr/bin/env python3
"""A Unix socket that counts who connects, standing in for a Wayland compositor's socket.

Usage: socket_listener.py SOCKET COUNT-FILE

Writes 0 into COUNT-FILE once it listens. On SIGTERM it takes every connection still queued,
writes the number of connections made since the start into COUNT-FILE and exits, so that a test
reads a final count once the listener has ended.
"""
import os
import selectors
import signal
import socket
import sys

path, count_file = sys.argv[1], sys.argv[2]
listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
listener.bind(path)
listener.listen(64)
listener.setblocking(False)
accepted = []


def take_queued():
    while True:
        try:
            connection, _ = listener.accept()
        except BlockingIOError:
            return
        accepted.append(connection)


def write_count():
    with open(count_file + ".new", "w") as f:
        f.write(f"{len(accepted)}\n")
    os.replace(count_file + ".new", count_file)


def finish(*_):
    take_queued()
    write_count()
    os.unlink(path)
    sys.exit(0)


signal.signal(signal.SIGTERM, finish)
write_count()
selector = selectors.DefaultSelector()
selector.register(listener, selectors.EVENT_READ)
while True:
    for _ in selector.select():
        take_queued()
