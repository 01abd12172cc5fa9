#!/usr/bin/python3
"""Whether a byte a client handed to a device server reaches the server's
line, by the way the client ends its connection: the measurement behind
NetLink's rule for ending a connection (network/net_link.h).

    bench/delivery.py [--runs N] [--busy] [--zephra-send PATH]

For each server (Debian's ser2net over RFC 2217 and raw TCP, pyserial's
RFC 2217 server from tests/support) and each rule, a client connects, sets
the line (RFC 2217), sends one byte, waits until the server's system
acknowledged it, ends the connection by the rule, and the byte is looked
for on the server's pseudo-terminal. --busy runs `stress-ng --cpu 2` beside
it, as a shared build machine is. Prints the losses per rule and server.
"""

import argparse
import fcntl
import os
import pty
import select
import socket
import struct
import subprocess
import sys
import tempfile
import time
import tty

HERE = os.path.dirname(os.path.abspath(__file__))
PYSERIAL_SERVER = os.path.join(HERE, "..", "tests", "support", "rfc2217_server.py")
SIOCOUTQ = 0x5411
CHARACTER = 10 / 9600  # one character at 9600 baud, 8N1
BYTE = b"\x3e"

IAC, SB, SE, WILL, DO = 255, 250, 240, 251, 253
COM_PORT, BINARY = 44, 0


def telnet(*values):
    return bytes(values)


def com_port(command, *value):
    return telnet(IAC, SB, COM_PORT, command, *value, IAC, SE)


OFFERS = telnet(IAC, WILL, COM_PORT, IAC, DO, COM_PORT, IAC, WILL, BINARY, IAC, DO, BINARY)
LINE = (com_port(5, 8) + com_port(5, 12) + com_port(1, 0, 0, 0x25, 0x80) + com_port(2, 8)
        + com_port(3, 1) + com_port(4, 1) + com_port(5, 1))
LAST_ACK = telnet(IAC, SB, COM_PORT, 105, 1)


class Server:
    def __init__(self, kind, device):
        self.kind = kind
        self.telnet = kind != "ser2net tcp"
        if kind == "pyserial rfc2217":
            self.process = subprocess.Popen(["/usr/bin/python3", PYSERIAL_SERVER, device],
                                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            self.port = int(self.process.stdout.readline())
        else:
            with socket.socket() as probe:
                probe.bind(("127.0.0.1", 0))
                self.port = probe.getsockname()[1]
            self.folder = tempfile.TemporaryDirectory()
            config = os.path.join(self.folder.name, "ser2net.yaml")
            with open(config, "w") as file:
                file.write("connection: &bench\n"
                           f"  accepter: {'telnet(rfc2217),' if self.telnet else ''}"
                           f"tcp,127.0.0.1,{self.port}\n"
                           f"  connector: serialdev,{device},38400n81,local\n"
                           "  options:\n    kickolduser: false\n")
            self.process = subprocess.Popen(["ser2net", "-n", "-d", "-u", "-c", config],
                                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(1)

    def address(self):
        return f"{'rfc2217' if self.telnet else 'tcp'}://127.0.0.1:{self.port}"

    def stop(self):
        self.process.kill()
        self.process.wait()


def connect(server):
    deadline = time.monotonic() + 2
    while True:
        try:
            client = socket.create_connection(("127.0.0.1", server.port), timeout=2)
            break
        except OSError:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.05)
    client.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    if server.telnet:
        client.sendall(OFFERS + LINE)
        came = b""
        while LAST_ACK not in came:
            data = client.recv(4096)
            if not data:
                raise OSError("the server closed the connection")
            came += data
    return client


def acknowledged(client):
    while struct.unpack("i", fcntl.ioctl(client.fileno(), SIOCOUTQ, b"\0" * 4))[0]:
        time.sleep(0.001)


def orderly_end(client):
    client.shutdown(socket.SHUT_WR)
    client.settimeout(2)
    try:
        while client.recv(4096):
            pass
    except OSError:
        pass


def send_by_rule(server, margin, orderly):
    client = connect(server)
    client.sendall(BYTE)
    acknowledged(client)
    if margin is not None:
        time.sleep(CHARACTER + margin)
    if orderly:
        orderly_end(client)
    client.close()


def send_by_program(program, server):
    subprocess.run([program, "-q", "--device", server.address(), "SIZE"],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=15)


def arrived(controller):
    ready, _, _ = select.select([controller], [], [], 0.5)
    return ready and BYTE in os.read(controller, 64)


def measure(kind, rules, runs):
    controller, device_side = pty.openpty()
    tty.setraw(device_side)
    server = Server(kind, os.ttyname(device_side))
    lost = {}
    try:
        for run in range(runs):
            for name, send in rules:  # interleaved, so the load falls on all alike
                send(server)
                if not arrived(controller):
                    lost[name] = lost.get(name, 0) + 1
                time.sleep(0.05)  # the server takes its next client
    finally:
        server.stop()
        os.close(controller)
        os.close(device_side)
    return lost


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=40)
    parser.add_argument("--busy", action="store_true")
    parser.add_argument("--zephra-send")
    arguments = parser.parse_args()
    rules = [
        ("close at once", lambda s: send_by_rule(s, None, False)),
        ("orderly end at once", lambda s: send_by_rule(s, None, True)),
        ("line time, then close", lambda s: send_by_rule(s, 0, False)),
        ("line time + 10 ms, orderly end", lambda s: send_by_rule(s, 0.010, True)),
        ("line time + 25 ms, orderly end", lambda s: send_by_rule(s, 0.025, True)),
        ("line time + 50 ms, orderly end", lambda s: send_by_rule(s, 0.050, True)),
        ("line time + 100 ms, orderly end", lambda s: send_by_rule(s, 0.100, True)),
    ]
    if arguments.zephra_send:
        rules.append(("zephra-send", lambda s: send_by_program(arguments.zephra_send, s)))
    stress = subprocess.Popen(["stress-ng", "--cpu", "2", "--quiet"]) if arguments.busy else None
    try:
        kinds = ["ser2net rfc2217", "ser2net tcp", "pyserial rfc2217"]
        results = {kind: measure(kind, rules, arguments.runs) for kind in kinds}
    finally:
        if stress:
            stress.terminate()
            stress.wait()
    print(f"| rule | " + " | ".join(kinds) + " |")
    print("|---|" + "---|" * len(kinds))
    for name, _ in rules:
        print(f"| {name} | "
              + " | ".join(f"{results[kind].get(name, 0)} of {arguments.runs}" for kind in kinds)
              + " |")


if __name__ == "__main__":
    main()
