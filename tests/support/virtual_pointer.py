#!/usr/bin/env python3
"""A pointer in a wlroots compositor's seat (sway's), driven line by line from standard input.

    move X Y WIDTH HEIGHT     the cursor to X, Y of a box of WIDTH x HEIGHT mapped onto the
                              layout (an absolute motion, as a tablet gives)
    button CODE press|release an evdev button code (272: the left button)

Each command's events end with a frame and are answered with "ok" on standard output once the
compositor has handled them (a sync on the same connection is done), so that the next command,
or the test's next step, comes after them; an unknown command is answered with "error ...".
"ready" says that the pointer is in the seat. It ends at the end of its input, when signalled, or
when the compositor goes.

It speaks the Wayland wire protocol itself (the virtual-pointer protocol: a few requests, no
library), on $XDG_RUNTIME_DIR/$WAYLAND_DISPLAY. One pointer stays in the seat all along: the
compositor offers its clients a pointer only while the seat has one, and a client binds it as
the seat says so, so a pointer brought for one event and taken away at once (as wlroots' own
virtual-pointer example does) reaches no client. And a client that sends its requests and hangs
up at once loses them whenever the compositor sees the hang-up with them (libwayland-server drops
a client that hung up before it reads what the client sent): here every command waits for the
compositor's answer.
"""

import os
import socket
import struct
import sys
import time

# Object ids, allocated in order as the protocol requires: the callback of every sync is 3,
# used again once the compositor has deleted it.
DISPLAY, REGISTRY, CALLBACK, MANAGER, POINTER = 1, 2, 3, 4, 5
MANAGER_INTERFACE = "zwlr_virtual_pointer_manager_v1"
# Requests of zwlr_virtual_pointer_v1.
MOTION_ABSOLUTE, BUTTON, FRAME = 1, 2, 4


def message(obj, opcode, *words):
    """A request of unsigned 32-bit arguments (ids, numbers; 0 for no object)."""
    payload = struct.pack("=%dI" % len(words), *words)
    return struct.pack("=II", obj, ((8 + len(payload)) << 16) | opcode) + payload


def read_string(payload, offset):
    (length,) = struct.unpack_from("=I", payload, offset)
    return payload[offset + 4:offset + 4 + length - 1].decode()


def fail(text):
    print("virtual_pointer: " + text, file=sys.stderr)
    sys.exit(1)


class Connection:
    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect(path)
        self.buffer = b""
        self.globals = {}

    def event(self):
        """The next event: (object, opcode, payload); fails when the compositor goes."""
        while True:
            if len(self.buffer) >= 8:
                obj, word = struct.unpack_from("=II", self.buffer)
                size = word >> 16
                if len(self.buffer) >= size >= 8:
                    payload, self.buffer = self.buffer[8:size], self.buffer[size:]
                    return obj, word & 0xFFFF, payload
            data = self.sock.recv(65536)
            if not data:
                fail("the compositor went")
            self.buffer += data

    def roundtrip(self, requests=b""):
        """Sends REQUESTS and a wl_display.sync, and handles the events until the sync is done:
        the compositor has then handled the requests, and deleted the callback
        (wl_display.delete_id), whose id the next sync takes again."""
        callback = CALLBACK
        self.sock.sendall(requests + message(DISPLAY, 0, callback))
        done = deleted = False
        while not (done and deleted):
            obj, opcode, payload = self.event()
            if obj == DISPLAY and opcode == 0:  # wl_display.error(object, code, message)
                culprit, code = struct.unpack_from("=II", payload)
                fail("the compositor refused a request to object %d (code %d): %s"
                     % (culprit, code, read_string(payload, 8)))
            elif obj == DISPLAY and opcode == 1:  # wl_display.delete_id(id)
                deleted = deleted or struct.unpack_from("=I", payload)[0] == callback
            elif obj == REGISTRY and opcode == 0:  # wl_registry.global(name, interface, version)
                self.globals[read_string(payload, 4)] = struct.unpack_from("=I", payload)[0]
            elif obj == callback and opcode == 0:  # wl_callback.done
                done = True


def now():
    return int(time.monotonic() * 1000) & 0xFFFFFFFF


def main():
    name = os.environ.get("WAYLAND_DISPLAY", "wayland-0")
    path = name if name.startswith("/") else os.path.join(os.environ["XDG_RUNTIME_DIR"], name)
    try:
        connection = Connection(path)
    except OSError as error:
        fail("no compositor at %s: %s" % (path, error))
    connection.roundtrip(message(DISPLAY, 1, REGISTRY))  # wl_display.get_registry
    if MANAGER_INTERFACE not in connection.globals:
        fail("the compositor has no " + MANAGER_INTERFACE)
    # wl_registry.bind(name, interface, version 1, id), then the manager's
    # create_virtual_pointer(no seat: the compositor's default one, id).
    connection.roundtrip(bind_request(connection.globals[MANAGER_INTERFACE]) +
                         message(MANAGER, 0, 0, POINTER))
    print("ready", flush=True)
    for line in sys.stdin:
        words = line.split()
        if len(words) == 5 and words[0] == "move" and all(w.isdigit() for w in words[1:]):
            request = message(POINTER, MOTION_ABSOLUTE, now(), *(int(w) for w in words[1:]))
        elif len(words) == 3 and words[0] == "button" and words[1].isdigit() and \
                words[2] in ("press", "release"):
            request = message(POINTER, BUTTON, now(), int(words[1]), int(words[2] == "press"))
        else:
            print("error: no such command: " + line.strip(), flush=True)
            continue
        connection.roundtrip(request + message(POINTER, FRAME))
        print("ok", flush=True)


def bind_request(global_name):
    """wl_registry.bind(name, new_id of any interface: its name, version 1, and the id)."""
    data = MANAGER_INTERFACE.encode() + b"\0"
    payload = (struct.pack("=II", global_name, len(data)) + data + b"\0" * (-len(data) % 4) +
               struct.pack("=II", 1, MANAGER))
    return struct.pack("=II", REGISTRY, ((8 + len(payload)) << 16) | 0) + payload


if __name__ == "__main__":
    main()
