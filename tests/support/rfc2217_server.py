#!/usr/bin/env python3
"""A second RFC 2217 server for the tests, beside ser2net: pyserial's own
PortManager in front of a pseudo-terminal, one client at a time, on loopback.

    rfc2217_server.py DEVICE

Prints the port it listens on, then serves until killed. A pseudo-terminal
has no modem lines: setting DTR or RTS on it is let pass (and still
acknowledged, as a real port would), and CTS, DSR, RI and CD read as off.
"""

import socket
import sys
import threading

import serial
import serial.rfc2217


class PseudoTerminal(serial.Serial):
    cts = dsr = ri = cd = property(lambda self: False)

    def _update_dtr_state(self):
        try:
            super()._update_dtr_state()
        except OSError:
            pass

    def _update_rts_state(self):
        try:
            super()._update_rts_state()
        except OSError:
            pass


class Connection:
    def __init__(self, client):
        self.client = client

    def write(self, data):
        self.client.sendall(data)


def serve(port, client):
    manager = serial.rfc2217.PortManager(port, Connection(client))
    done = threading.Event()

    def instrument_to_client():
        while not done.is_set():
            data = port.read(port.in_waiting or 1)
            if data:
                try:
                    client.sendall(b"".join(manager.escape(data)))
                except OSError:
                    return

    reader = threading.Thread(target=instrument_to_client, daemon=True)
    reader.start()
    try:
        while True:
            data = client.recv(1024)
            if not data:
                break
            port.write(b"".join(manager.filter(data)))
    except OSError:
        pass
    finally:
        done.set()
        reader.join()
        client.close()


def main():
    port = PseudoTerminal()
    port.port = sys.argv[1]
    port.baudrate = 38400
    port.timeout = 0.05
    port.open()
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    print(listener.getsockname()[1], flush=True)
    while True:
        client, _ = listener.accept()
        client.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        serve(port, client)


if __name__ == "__main__":
    main()
