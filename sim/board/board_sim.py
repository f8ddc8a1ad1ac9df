#!/usr/bin/python3
"""Simulated current-generation projector board.

Serves one board on the device-side address of the private network namespace: UDP discovery and
set-IP on port 1238, the "PHE" JSON protocol on TCP port 1235. Prints "ready" once listening and
one JSON line per request it hears. Ends on SIGTERM, when its standard input closes, or after
--lifetime seconds, whichever comes first.

A trigger sequence ("StartTriggerCameraAndProjector", and "StartProject" with the camera mask 0) runs
with the board's timing and sends one event per pattern on the trigger line: the folder named by the
rig's "board"."trigger_channel" (relative to the rig file) or by --trigger-channel.

Fault knobs (--fault name=value, repeatable):
  TCP  silence=1             read requests, never answer
       delay_ms=N            wait before every reply
       ignore_first=N        leave the first N requests unanswered
       stale=N               send N replies with other tags before each real one
       stale_result=R        "int_Result" of those stale replies (default 0)
       reply_type=T          answer with "str_Type" T
       result=R              answer with "int_Result" R
       drop_keys=a,b         leave these keys out of replies
       garbage=N             N noise bytes before every frame
       partial_magic=1       a torn magic ("PH") right before every frame
       split=N               send frames in N-byte pieces
       oversize=1            claim a JSON length far beyond the text sent
       no_nul=1              JSON text without its NUL
       pad_text=N            pad the JSON text with spaces to N bytes (no NUL when N = 65535)
       drop=1                close the connection instead of answering
       drop_first=N          close the connection on the first N requests
  UDP  udp_silence=1         ignore discovery and set-IP requests
       two_boards=1          a second board with the same address and another MAC answers too
       twin_netmask=M        that second board's netmask
       netmask=M             the board's netmask in its discovery reply
       status=S              "int_status" of the discovery reply
       claim_ip=A            the discovery reply claims address A
       answer_own=1          also answer requests sent from the board's own address
       broadcast_reply=1     answer by broadcast
       setip_result=T        "SetIp_result" text (default "OK"); setip_result=none leaves it out
       udp_no_nul=1          replies padded to 1500 bytes without a NUL
       udp_garbage=1         a datagram that is not JSON before every reply
"""
import argparse
import json
import os
import select
import signal
import socket
import struct
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "trigger_line"))

from discovery_codec import decode_datagram, discovery_reply, encode_datagram  # noqa: E402
from phe_codec import FrameReader, compact, encode_frame  # noqa: E402
from zynq_services import BoardServices  # noqa: E402

DATA_PORT = 1235
BOARD_CONFIG_PORT = 1238
HOST_CONFIG_PORT = 1239

print_lock = threading.Lock()
stop_event = threading.Event()


def emit(event):
    with print_lock:
        sys.stdout.write(json.dumps(event, sort_keys=True) + "\n")
        sys.stdout.flush()


def knob_value(text):
    try:
        return int(text, 0)
    except ValueError:
        return text


class TcpSession:
    def __init__(self, sock, board, faults, counters):
        self.sock = sock
        self.board = board
        self.faults = faults
        self.counters = counters

    def send_frame(self, frame):
        f = self.faults
        prefix = b""
        if f.get("garbage"):
            prefix += bytes((0x41 + i % 7) for i in range(f["garbage"]))
        if f.get("partial_magic"):
            prefix += b"PH"
        data = prefix + frame
        piece = f.get("split", 0)
        if piece and piece > 0:
            for start in range(0, len(data), piece):
                self.sock.sendall(data[start:start + piece])
                time.sleep(0.02)
        else:
            self.sock.sendall(data)

    def reply_frame(self, reply):
        f = self.faults
        for key in str(f.get("drop_keys", "")).split(","):
            if key:
                reply.pop(key, None)
        if "reply_type" in f:
            reply["str_Type"] = f["reply_type"]
        if "result" in f:
            reply["int_Result"] = f["result"]
        text_obj = reply
        if f.get("oversize"):
            return encode_frame(text_obj, json_length=65535)
        if f.get("pad_text"):
            text = compact(text_obj)
            text += b" " * max(0, f["pad_text"] - len(text))
            with_nul = len(text) < 65535
            body = text + (b"\0" if with_nul else b"")
            return struct.pack("<3sHHH", b"PHE", 0, len(body), 0) + body
        return encode_frame(text_obj, with_nul=not f.get("no_nul"))

    def serve(self):
        reader = FrameReader()
        f = self.faults
        while not stop_event.is_set():
            ready, _, _ = select.select([self.sock], [], [], 0.2)
            if not ready:
                continue
            try:
                data = self.sock.recv(65536)
            except OSError:
                return
            if not data:
                return
            for _, text, binary in reader.feed(data):
                try:
                    request = json.loads(text.decode("utf-8"))
                except (UnicodeDecodeError, ValueError):
                    emit({"event": "bad_request", "text": text.decode("latin-1")})
                    continue
                with self.counters["lock"]:
                    self.counters["requests"] += 1
                    number = self.counters["requests"]
                emit({"event": "request", "json": request, "binary_len": len(binary)})
                if f.get("silence") or number <= f.get("ignore_first", 0):
                    continue
                if f.get("drop") or number <= f.get("drop_first", 0):
                    emit({"event": "drop"})
                    self.sock.close()
                    return
                if f.get("delay_ms"):
                    time.sleep(f["delay_ms"] / 1000.0)
                reply = self.board.handle(request, binary)
                try:
                    for i in range(f.get("stale", 0)):
                        stale = dict(reply)
                        stale["int_rand"] = (request.get("int_rand", 0) + 1 + i) % 2147483647
                        stale["int_Result"] = f.get("stale_result", 0)
                        self.send_frame(encode_frame(stale))
                    self.send_frame(self.reply_frame(reply))
                except OSError:
                    return


def open_tcp(address):
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((address, DATA_PORT))
    listener.listen(8)
    return listener


def serve_tcp(listener, board, faults):
    counters = {"lock": threading.Lock(), "requests": 0}
    board_lock = threading.Lock()

    class LockedBoard:
        def handle(self, request, binary):
            with board_lock:
                return board.handle(request, binary)

    def run(conn):
        with conn:
            TcpSession(conn, LockedBoard(), faults, counters).serve()
            emit({"event": "disconnect"})

    while not stop_event.is_set():
        ready, _, _ = select.select([listener], [], [], 0.2)
        if ready:
            conn, peer = listener.accept()
            emit({"event": "connect", "peer": peer[0]})
            threading.Thread(target=run, args=(conn,), daemon=True).start()


def open_udp(address):
    receiver = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    receiver.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    # Bound to the broadcast address: it hears the hosts' broadcasts and nothing else.
    receiver.bind(("255.255.255.255", BOARD_CONFIG_PORT))
    sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sender.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sender.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
    sender.bind((address, BOARD_CONFIG_PORT))
    return receiver, sender


def serve_udp(sockets, address, board, faults):
    receiver, sender = sockets
    f = faults

    def send(obj, peer):
        target = ("255.255.255.255", HOST_CONFIG_PORT) if f.get("broadcast_reply") else (peer[0], HOST_CONFIG_PORT)
        if f.get("udp_garbage"):
            sender.sendto(b"not json at all\0", target)
        sender.sendto(encode_datagram(obj, with_nul=not f.get("udp_no_nul"),
                                      pad_to=1500 if f.get("udp_no_nul") else 0), target)

    while not stop_event.is_set():
        ready, _, _ = select.select([receiver], [], [], 0.2)
        if not ready:
            continue
        data, peer = receiver.recvfrom(2048)
        request = decode_datagram(data)
        emit({"event": "udp", "peer": peer[0], "json": request})
        if request is None or f.get("udp_silence"):
            continue
        if peer[0] == address and not f.get("answer_own"):
            continue
        command = request.get("IPConfig_CMD")
        if command == "Type_Discovery":
            info = dict(board.board)
            if "netmask" in f:
                info["netmask"] = f["netmask"]
            if "status" in f:
                info["status"] = f["status"]
            if "claim_ip" in f:
                info["ip"] = f["claim_ip"]
            send(discovery_reply(info, peer[0], request.get("str_pc_mac", "")), peer)
            if f.get("two_boards"):
                twin = dict(info, serial_num=info["serial_num"] + "B", mac="02:00:00:00:00:0b")
                if "twin_netmask" in f:
                    twin["netmask"] = f["twin_netmask"]
                send(discovery_reply(twin, peer[0], request.get("str_pc_mac", "")), peer)
        elif command == "Type_SetIp":
            if request.get("str_mac") != board.board["mac"]:
                continue
            result = f.get("setip_result", "OK")
            reply = {} if result == "none" else {"SetIp_result": result}
            send(reply, peer)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--address", default="192.0.2.2")
    parser.add_argument("--rig", help="rig description (JSON) with a \"board\" object")
    parser.add_argument("--fault", action="append", default=[])
    parser.add_argument("--lifetime", type=float, default=120.0)
    parser.add_argument("--files-dir", help="folder that receives the files written to the board")
    parser.add_argument("--trigger-channel", help="trigger line folder (overrides the rig's)")
    args = parser.parse_args()

    faults = {}
    for item in args.fault:
        name, _, value = item.partition("=")
        faults[name] = knob_value(value) if value else 1
    board_fields, stores = {}, None
    if args.rig:
        with open(args.rig, encoding="utf-8") as handle:
            rig = json.load(handle).get("board", {})
        board_fields = {k: v for k, v in rig.items() if k != "stores"}
        if "stores" in rig:
            stores = {int(k): v for k, v in rig["stores"].items()}
        channel = board_fields.get("trigger_channel")
        if channel:
            board_fields["trigger_channel"] = os.path.join(os.path.dirname(os.path.abspath(args.rig)), channel)
    if args.trigger_channel:
        board_fields["trigger_channel"] = args.trigger_channel
    board = BoardServices(dict(board_fields, ip=args.address), stores, faults, args.files_dir)

    signal.signal(signal.SIGTERM, lambda *_: stop_event.set())
    listener = open_tcp(args.address)
    udp_sockets = open_udp(args.address)
    threads = [threading.Thread(target=serve_tcp, args=(listener, board, faults), daemon=True),
               threading.Thread(target=serve_udp, args=(udp_sockets, args.address, board, faults), daemon=True)]
    for thread in threads:
        thread.start()
    emit({"event": "ready"})
    deadline = time.monotonic() + args.lifetime
    while not stop_event.is_set() and time.monotonic() < deadline:
        ready, _, _ = select.select([sys.stdin], [], [], 0.2)
        if ready and not os.read(sys.stdin.fileno(), 4096):
            break
    stop_event.set()
    for thread in threads:
        thread.join(timeout=1.0)


if __name__ == "__main__":
    main()
