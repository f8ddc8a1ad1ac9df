#!/usr/bin/python3
"""Simulated older-generation projector board.

Serves the binary command frames over TCP port 1235 on the device-side address and over a
pseudo-terminal standing in for a USB-serial line, and answers the 59-byte UDP
configuration record on port 1236 (replies go to port 1237). Prints one line
"READY pty=<path>" once it listens. Runs only inside the test network namespace.

A projection started through register 0x5100 runs with the board's timing (each pattern shown for
the illumination time, the whole list `rounds` times), status register 0x5500 reading the run status
meanwhile and 1 after, and sends one event per pattern on the trigger line named by the rig's
"board"."trigger_channel" or --trigger-channel (camera mask from register 0x5000).

Fault knobs change the replies to the first --fault-count requests (all when not given),
optionally only those of --fault-cmd.
"""

import argparse
import heapq
import json
import os
import pty
import select
import signal
import socket
import struct
import sys
import time
import tty

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "trigger_line"))
import device_files  # noqa: E402
import pelto_codec  # noqa: E402
from sequencer import RUNNING, STANDBY, Sequencer, TriggerLine  # noqa: E402

COMMAND_PORT = 1235
STATUS_REGISTER = 0x5500
RUN_REGISTER = 0x5100
WHITE_REGISTER_VALUE = 7
WHITE = 8
BOARD_UDP_PORT = 1236
HOST_UDP_PORT = 1237


def parse_args():
    p = argparse.ArgumentParser()
    p.add_argument("--tcp", help="device-side address to serve TCP port 1235 on")
    p.add_argument("--pty", action="store_true", help="serve a pseudo-terminal")
    p.add_argument("--udp-device", help="interface to answer UDP port 1236 on")
    p.add_argument("--udp-address", default="192.0.2.2", help="address the UDP replies leave from")
    p.add_argument("--udp-reply", choices=["unicast", "broadcast"], default="unicast")
    p.add_argument("--udp-fault", choices=["silence", "bad-crc", "short", "long", "result0"])
    p.add_argument("--udp-twice", action="store_true", help="answer every record twice")
    p.add_argument("--ip", default="192.0.2.2")
    p.add_argument("--netmask", default="255.255.255.0")
    p.add_argument("--gateway", default="192.0.2.1")
    p.add_argument("--mac", default="02:00:5e:00:02:02")
    p.add_argument("--dna", type=lambda v: int(v, 0), default=0x0123456789ABCDEF)
    p.add_argument("--fw-date", type=int, default=20210101)
    p.add_argument("--sector-size", type=int, default=4096)
    p.add_argument("--no-sector-query", action="store_true", help="command 16 not supported")
    p.add_argument("--info-byte", type=int, default=0)
    p.add_argument("--status-register", type=lambda v: int(v, 0), default=1)
    p.add_argument("--file", action="append", default=[], help="NAME=PATH device file")
    p.add_argument("--serial", help="board serial; builds DDATA (and IMG08/IMG16 unless told otherwise)")
    p.add_argument("--ddata", choices=["json", "legacy", "legacy-bad", "garbage", "none"], default="json")
    p.add_argument("--camera-type", type=int, default=1, help="left camera type in DDATA")
    p.add_argument("--lm", help="JSON text of the DDATA member LM")
    p.add_argument("--udata", help="UDATA as JSON text")
    p.add_argument("--images", choices=["valid", "blank", "none"], default="valid")
    p.add_argument("--temperature", type=int, default=345, help="tenths of a degree")
    p.add_argument("--stops-to-standby", type=int, default=1, help="stops until status reads 1")
    p.add_argument("--run-status", type=int, default=2,
                   help="status while a projection runs; any but 1 and 2 is a fault shown from the start")
    p.add_argument("--rig", help="rig description whose board names the trigger channel")
    p.add_argument("--trigger-channel", help="trigger line folder (overrides the rig's)")
    # trigger line fault knobs
    p.add_argument("--trigger-status", type=int, help="a started projection fails into this status")
    p.add_argument("--trigger-after", type=int, default=0, help="events sent before that failure")
    p.add_argument("--stuck-running", action="store_true", help="a finished projection keeps the run status")
    p.add_argument("--fail-status-query", type=int,
                   help="once a projection started, reads of the status register answer this reply status")
    # fault knobs
    p.add_argument("--status", type=int, help="reply status byte")
    p.add_argument("--reply-type", type=lambda v: int(v, 0), help="reply type byte")
    p.add_argument("--bad-crc", action="store_true")
    p.add_argument("--bad-magic", action="store_true")
    p.add_argument("--silence", action="store_true")
    p.add_argument("--late", type=int, default=0, help="delay of each reply, ms")
    p.add_argument("--oversize", action="store_true", help="reply length field above 4123")
    p.add_argument("--garbage", action="store_true", help="a stray byte before the reply")
    p.add_argument("--split", action="store_true", help="reply in two pieces 50 ms apart")
    p.add_argument("--slow-drain", type=int, default=0, help="ms before the transport is read at all")
    p.add_argument("--hangup-after", type=int, help="close the serial line after this many requests")
    p.add_argument("--drop-after", type=int, help="drop the TCP connection once, after this many requests")
    p.add_argument("--fault-count", type=int)
    p.add_argument("--fault-cmd", type=int)
    p.add_argument("--log", help="file receiving one JSON line per request")
    p.add_argument("--lifetime", type=float, default=120.0, help="seconds before exiting on its own")
    return p.parse_args()


class Board:
    def __init__(self, args):
        self.args = args
        self.registers = {}
        # The status while no projection decides it; None while one does.
        self.held_status = args.status_register
        # A run status other than running or standby is a fault the board shows from the start.
        fault = args.trigger_status
        if fault is None and args.run_status not in (RUNNING, STANDBY):
            fault = args.run_status
        self.projection = Sequencer(TriggerLine(trigger_channel(args)), fault, args.trigger_after, args.stuck_running)
        self.rgb = [240, 240, 240]
        self.illumination = 6000
        self.led = 4
        self.files = {}
        for entry in args.file:
            name, path = entry.split("=", 1)
            with open(path, "rb") as f:
                self.files[name] = bytearray(f.read())
        self.build_files(args)
        self.stops = 0
        self.firmware = {"arm": bytearray(), "fpga": bytearray()}
        self.faulted = 0
        self.requests = 0
        self.log = open(args.log, "a", buffering=1) if args.log else None

    def build_files(self, a):
        if a.udata is not None:
            self.files["UDATA"] = bytearray(a.udata.encode() + b"\0")
        if a.serial is None:
            return
        lm = json.loads(a.lm) if a.lm else None
        doc = device_files.board_document(a.serial, left_type=a.camera_type, lm=lm)
        if a.ddata == "json":
            self.files["DDATA"] = device_files.json_file(doc)
        elif a.ddata in ("legacy", "legacy-bad"):
            left = (4, a.camera_type, "123", "norm-left " + a.serial, "535a-left " + a.serial)
            right = (2, 1, "R200", "norm-right " + a.serial, "535a-right " + a.serial)
            record = device_files.legacy_record(a.serial, "P-0001", "2021-05-04", 2, 2, left, right)
            if a.ddata == "legacy-bad":
                record[5000] ^= 0x01
            self.files["DDATA"] = record
        elif a.ddata == "garbage":
            self.files["DDATA"] = bytearray(b"not json at all\0")
        if a.images != "none":
            self.files["IMG08"] = device_files.image_file(a.images == "valid")
            self.files["IMG16"] = device_files.image_file(a.images == "valid")

    def chunk_size(self, tcp):
        if tcp and self.args.no_sector_query:
            return 1024
        return self.args.sector_size if tcp else 4096

    def handle(self, type_byte, sequence, payload, crc_ok, tcp=False):
        """Returns a list of (delay_s, bytes) to send, possibly empty."""
        self.tcp = tcp
        self.requests += 1
        if self.log:
            self.log.write(json.dumps({"id": type_byte, "seq": sequence, "len": len(payload),
                                       "crc_ok": crc_ok, "payload": payload.hex()}) + "\n")
        if not crc_ok:
            return []
        status, reply = self.execute(type_byte, payload)
        return self.shape(type_byte, status, reply)

    def execute(self, cmd, p):
        a = self.args
        if cmd == 1:
            for i in range(0, len(p) - 3, 4):
                reg, value = struct.unpack_from("<HH", p, i)
                self.registers[reg] = value
                if reg == RUN_REGISTER and value == 1:
                    self.start_projection()
                elif reg == RUN_REGISTER:
                    self.stops += 1
                    before = self.status()
                    self.projection.stop()
                    self.held_status = 1 if self.stops >= a.stops_to_standby else before
            return 0, b""
        if cmd == 2:
            out = bytearray()
            for i in range(0, len(p) - 3, 4):
                reg = struct.unpack_from("<H", p, i)[0]
                if reg == STATUS_REGISTER and a.fail_status_query is not None and self.projection.started:
                    return a.fail_status_query, b""
                value = self.status() if reg == STATUS_REGISTER else self.registers.get(reg, 0)
                out += struct.pack("<HH", reg, value)
            return 0, bytes(out)
        if cmd == 3:
            if len(p) < 19:
                return 3, b""
            name = p[:7].split(b"\0", 1)[0].decode("ascii", "replace")
            size, index, length = struct.unpack_from("<III", p, 7)
            data = self.files.setdefault(name, bytearray(size))
            if len(data) != size:
                data[:] = data[:size].ljust(size, b"\0")
            start = index * self.chunk_size(self.tcp)
            data[start:start + length] = p[19:19 + length]
            del data[size:]
            return 0, b""
        if cmd == 4:
            if len(p) < 15:
                return 3, b""
            name = p[:7].split(b"\0", 1)[0].decode("ascii", "replace")
            index, length = struct.unpack_from("<II", p, 7)
            if name not in self.files:
                return 1, b""
            data = self.files[name]
            start = index * self.chunk_size(self.tcp)
            return 0, bytes(p[:15]) + struct.pack("<I", len(data)) + bytes(data[start:start + length])
        if cmd == 15 and len(p) >= 4104:
            offset = struct.unpack_from("<I", p, 0)[0]
            length = struct.unpack_from("<I", p, 4100)[0]
            arm = self.firmware["arm"]
            arm[offset:offset + length] = p[4:4 + min(length, 4096)]
            return 0, b""
        if cmd == 5 and len(p) >= 4:
            self.firmware["fpga"] += p[4:]
            return 0, b""
        if cmd in (5, 15):
            return 0, b""
        if cmd == 6:
            self.rgb = list(p[:3])
            return 0, b""
        if cmd == 7:
            return 0, bytes(self.rgb)
        if cmd == 8:
            self.illumination = struct.unpack_from("<I", p)[0]
            return 0, b""
        if cmd == 9:
            return 0, struct.pack("<I", self.illumination)
        if cmd == 10:
            return 0, struct.pack("<IIIIIQ", 0x11, 0x22, 0x33, 0x0105, a.fw_date, a.dna)
        if cmd == 11:
            # the colour register holds three bits: white reads back as 7
            self.led = (7 if p[0] == 8 else p[0]) if p else 0
            return 0, b""
        if cmd == 12:
            return 0, bytes([self.led])
        if cmd == 13:
            return 0, struct.pack("<i", a.temperature)
        if cmd == 14:
            return 0, bytes([a.info_byte if p[:1] == b"\x03" else 0])
        if cmd == 16 and not a.no_sector_query:
            return 0, struct.pack("<I", a.sector_size)
        return 6, b""

    def start_projection(self):
        r = self.registers
        count = min(r.get(0x5200, 0), 32)
        patterns = [r.get(0x6000 + i * 0x100, 0) for i in range(count)]
        colour = WHITE if self.led == WHITE_REGISTER_VALUE else self.led
        self.held_status = None
        self.projection.start(patterns, r.get(0x5300, 0), r.get(0x5000, 0), self.illumination, max(self.rgb),
                              colour)

    def status(self):
        if self.held_status is not None:
            return self.held_status
        state = self.projection.status()
        if state == RUNNING:
            return self.args.run_status
        return STANDBY if state == STANDBY else state

    def fault_applies(self, cmd):
        a = self.args
        if a.fault_cmd is not None and cmd != a.fault_cmd:
            return False
        if a.fault_count is not None and self.faulted >= a.fault_count:
            return False
        self.faulted += 1
        return True

    def shape(self, cmd, status, payload):
        a = self.args
        reply_type = (cmd | 0x80) & 0xFF
        if not self.fault_applies(cmd):
            return [(0.0, pelto_codec.encode_frame(reply_type, status, payload))]
        if a.silence:
            return []
        if a.status is not None:
            status = a.status
        if a.reply_type is not None:
            reply_type = a.reply_type
        frame = pelto_codec.encode_frame(reply_type, status, payload)
        if a.bad_crc:
            frame = frame[:2] + bytes([frame[2] ^ 0xFF]) + frame[3:]
        if a.bad_magic:
            frame = b"\x0f" + frame[1:]
        if a.oversize:
            frame = pelto_codec.encode_frame(reply_type, status, b"\0" * 64, length=0x2000)
        if a.garbage:
            frame = b"\x55" + frame
        delay = a.late / 1000.0
        if a.split:
            return [(delay, frame[:5]), (delay + 0.05, frame[5:])]
        return [(delay, frame)]

    def answer_record(self, data):
        a = self.args
        record = pelto_codec.decode_record(data)
        if record is None:
            return None
        mac = bytes(int(x, 16) for x in a.mac.split(":"))
        if record["command"] == 1:
            if record["mac"] != mac:
                return None
            if record["method"] == 1:
                a.ip, a.netmask, a.gateway = record["ip"], record["netmask"], record["gateway"]
        elif record["command"] != 2:
            return None
        if a.udp_fault == "silence":
            return None
        result = 0 if a.udp_fault == "result0" else 1
        reply = pelto_codec.encode_record(record["command"], 1, a.ip, a.netmask, a.gateway, mac, result)
        if a.udp_fault == "bad-crc":
            reply = reply[:57] + bytes([reply[57] ^ 0xFF, reply[58]])
        elif a.udp_fault == "short":
            reply = reply[:58]
        elif a.udp_fault == "long":
            reply = reply + b"\0"
        return reply


def trigger_channel(args):
    if args.trigger_channel:
        return args.trigger_channel
    if not args.rig:
        return ""
    with open(args.rig, encoding="utf-8") as handle:
        channel = json.load(handle).get("board", {}).get("trigger_channel", "")
    return os.path.join(os.path.dirname(os.path.abspath(args.rig)), channel) if channel else ""


class Stream:
    """One byte stream to the host: a TCP connection or the pseudo-terminal."""

    def __init__(self, fd, sock=None, read_after=0.0):
        self.fd = fd
        self.sock = sock
        self.reader = pelto_codec.FrameReader()
        self.read_after = read_after

    def read(self):
        return self.sock.recv(65536) if self.sock else os.read(self.fd, 65536)

    def write(self, data):
        if self.sock:
            self.sock.sendall(data)
        else:
            while data:
                written = os.write(self.fd, data)
                data = data[written:]

    def close(self):
        if self.sock:
            self.sock.close()
        else:
            os.close(self.fd)


def main():
    args = parse_args()
    board = Board(args)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    deadline = time.monotonic() + args.lifetime
    slow = args.slow_drain / 1000.0

    listener = None
    if args.tcp:
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind((args.tcp, COMMAND_PORT))
        listener.listen(16)

    udp = udp_out = None
    if args.udp_device:
        udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        udp.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        udp.setsockopt(socket.SOL_SOCKET, socket.SO_BINDTODEVICE, args.udp_device.encode())
        udp.bind(("", BOARD_UDP_PORT))
        udp_out = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        udp_out.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
        udp_out.bind((args.udp_address, 0))

    streams = {}
    pty_path = ""
    slave = None
    if args.pty:
        master, slave = pty.openpty()
        tty.setraw(slave)
        pty_path = os.ttyname(slave)
        streams[master] = Stream(master, read_after=time.monotonic() + slow)

    print("READY pty=%s" % pty_path, flush=True)
    pending = []  # heap of (when, order, stream fd, bytes)
    order = 0

    parent = os.getppid()
    while time.monotonic() < deadline and os.getppid() == parent:
        # a test that died without stopping the board must not leave its ports taken
        now = time.monotonic()
        readable = [fd for fd, s in streams.items() if s.read_after <= now]
        if listener:
            readable.append(listener.fileno())
        if udp:
            readable.append(udp.fileno())
        wake = [deadline]
        if pending:
            wake.append(pending[0][0])
        wake += [s.read_after for s in streams.values() if s.read_after > now]
        timeout = max(0.0, min(wake) - now)
        ready, _, _ = select.select(readable, [], [], min(timeout, 0.5))
        for fd in ready:
            if listener and fd == listener.fileno():
                conn, _ = listener.accept()
                streams[conn.fileno()] = Stream(conn.fileno(), conn, time.monotonic() + slow)
            elif udp and fd == udp.fileno():
                data, (host, _) = udp.recvfrom(2048)
                reply = board.answer_record(data)
                if reply is not None:
                    target = "255.255.255.255" if args.udp_reply == "broadcast" else host
                    for _ in range(2 if args.udp_twice else 1):
                        udp_out.sendto(reply, (target, HOST_UDP_PORT))
            elif fd in streams:
                stream = streams[fd]
                try:
                    data = stream.read()
                except OSError:
                    data = b""
                if not data:
                    if stream.sock:
                        stream.close()
                        del streams[fd]
                    continue
                for frame in stream.reader.feed(data):
                    for delay, chunk in board.handle(*frame, tcp=stream.sock is not None):
                        order += 1
                        heapq.heappush(pending, (time.monotonic() + delay, order, fd, chunk))
                    if args.drop_after is not None and board.requests >= args.drop_after and stream.sock:
                        # the board drops the connection once, without answering
                        args.drop_after = None
                        stream.close()
                        del streams[fd]
                        break
                    if args.hangup_after is not None and board.requests >= args.hangup_after and not stream.sock:
                        # the adapter is pulled: the host's side of the line hangs up
                        stream.close()
                        del streams[fd]
                        os.close(slave)
                        break
        while pending and pending[0][0] <= time.monotonic():
            _, _, fd, chunk = heapq.heappop(pending)
            if fd in streams:
                try:
                    streams[fd].write(chunk)
                except OSError:
                    pass


if __name__ == "__main__":
    main()
