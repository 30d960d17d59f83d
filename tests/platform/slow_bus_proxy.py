#!/usr/bin/env python3
"""A D-Bus connection relay that makes everything it hands back late.

    slow_bus_proxy.py LISTEN_PATH BUS_PATH DELAY_SECONDS COUNT_FILE

Listens on the unix socket LISTEN_PATH; each client is connected to the bus
socket at BUS_PATH. What the client sends passes at once; every message that
an application sends back reaches the client DELAY_SECONDS after it arrived,
in order, as from a slow application. The bus daemon's own messages (its
authentication and its replies) are not made late. Each method call the
client sends is counted, and the running total written to COUNT_FILE.
Prints "listening" once it accepts connections.
"""
import os
import socket
import struct
import sys
import threading
import time


def main():
    listen_path, bus_path, delay, count_file = sys.argv[1], sys.argv[2], float(sys.argv[3]), sys.argv[4]
    calls = [0]
    lock = threading.Lock()

    def counted(n):
        with lock:
            calls[0] += n
            with open(count_file + ".tmp", "w") as f:
                f.write(str(calls[0]))
            os.replace(count_file + ".tmp", count_file)

    def client_to_bus(client, bus):
        # The authentication lines pass as they are; from BEGIN on, messages.
        buf = b""
        authenticated = False
        while True:
            data = client.recv(65536)
            if not data:
                bus.shutdown(socket.SHUT_WR)
                return
            bus.sendall(data)
            buf += data
            if not authenticated:
                at = buf.find(b"BEGIN\r\n")
                if at < 0:
                    continue
                buf = buf[at + 7:]
                authenticated = True
            buf = count_messages(buf, counted)

    def bus_to_client(bus, client):
        pending = []
        cond = threading.Condition()
        done = [False]

        def writer():
            while True:
                with cond:
                    while not pending and not done[0]:
                        cond.wait()
                    if not pending:
                        client.shutdown(socket.SHUT_WR)
                        return
                    due, data = pending.pop(0)
                wait = due - time.monotonic()
                if wait > 0:
                    time.sleep(wait)
                try:
                    client.sendall(data)
                except OSError:
                    return

        t = threading.Thread(target=writer, daemon=True)
        t.start()
        buf = b""
        while True:
            data = bus.recv(65536)
            with cond:
                if not data:
                    done[0] = True
                    cond.notify()
                    return
                buf += data
                # The authentication lines, then whole messages.
                while buf:
                    if buf[0:1] != b"l" and buf[0:1] != b"B":
                        end = buf.find(b"\r\n")
                        if end < 0:
                            break
                        pending.append((time.monotonic(), buf[:end + 2]))
                        buf = buf[end + 2:]
                        continue
                    size = message_size(buf)
                    if size is None or len(buf) < size:
                        break
                    late = sender_of(buf) != "org.freedesktop.DBus"
                    pending.append((time.monotonic() + (delay if late else 0), buf[:size]))
                    buf = buf[size:]
                cond.notify()

    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.bind(listen_path)
    server.listen(8)
    print("listening", flush=True)
    while True:
        client, _ = server.accept()
        bus = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        bus.connect(bus_path)
        threading.Thread(target=client_to_bus, args=(client, bus), daemon=True).start()
        threading.Thread(target=bus_to_client, args=(bus, client), daemon=True).start()


def message_size(buf):
    if len(buf) < 16:
        return None
    order = "<" if buf[0:1] == b"l" else ">"
    body, _serial, fields = struct.unpack(order + "III", buf[4:16])
    return 16 + ((fields + 7) & ~7) + body


def sender_of(msg):
    """The SENDER header field of a whole message, or None."""
    order = "<" if msg[0:1] == b"l" else ">"
    (fields,) = struct.unpack(order + "I", msg[12:16])
    pos, end = 16, 16 + fields
    while pos < end:
        pos = (pos + 7) & ~7
        code, siglen = msg[pos], msg[pos + 1]
        sig = msg[pos + 2:pos + 2 + siglen]
        pos += 3 + siglen
        if sig in (b"s", b"o"):
            pos = (pos + 3) & ~3
            (n,) = struct.unpack(order + "I", msg[pos:pos + 4])
            value = msg[pos + 4:pos + 4 + n].decode("utf-8", "replace")
            pos += 5 + n
            if code == 7:
                return value
        elif sig == b"g":
            pos += msg[pos] + 2
        elif sig == b"u":
            pos = ((pos + 3) & ~3) + 4
        else:
            return None
    return None


def count_messages(buf, counted):
    """Counts the method calls whole in `buf`; returns what is left."""
    n = 0
    while True:
        size = message_size(buf)
        if size is None or len(buf) < size:
            break
        if buf[1] == 1:
            n += 1
        buf = buf[size:]
    if n:
        counted(n)
    return buf


if __name__ == "__main__":
    main()
