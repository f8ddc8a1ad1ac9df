"""The board's side of the trigger line: a projection runs on its own thread with the board's timing
and sends one event per pattern to every camera listening on the channel.

The channel is a folder; each listening camera keeps a datagram socket in it. A channel that is not
there, or holds no listener, costs nothing. A socket nobody listens on any more is removed.
"""
import os
import socket
import stat
import threading
import time

from event_codec import encode_event

STANDBY = 1
RUNNING = 2


class TriggerLine:
    """Sends events to the listeners of one channel and numbers them."""

    def __init__(self, channel):
        self.channel = channel or ""
        self.sequence = 0
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        # A listener that does not read in time misses the edge rather than stalling the sequence.
        self.sock.settimeout(0.05)

    def send(self, camera_mask, pattern_index, exposure_us, brightness, colour):
        data = encode_event(camera_mask, pattern_index, exposure_us, brightness, colour, self.sequence)
        self.sequence += 1
        if not self.channel:
            return
        try:
            entries = list(os.scandir(self.channel))
        except OSError:
            return
        for entry in entries:
            try:
                if not stat.S_ISSOCK(entry.stat(follow_symlinks=False).st_mode):
                    continue
                self.sock.sendto(data, entry.path)
            except ConnectionRefusedError:
                try:
                    os.unlink(entry.path)
                except OSError:
                    pass
            except OSError:
                # Gone meanwhile, or too slow to take the edge: this listener misses it.
                pass


class Sequencer:
    """One projection at a time: `rounds` times the patterns, each shown for `exposure_us`, one event
    per pattern. The state is STANDBY before and after Stop, RUNNING while the patterns are shown and
    "done" after the last one.

    Fault knobs: fault_status (3, 4 or 5) makes the projection fail after fault_after events, its
    state staying at that status until stopped; stuck_running keeps a finished projection reporting
    RUNNING until stopped.
    """

    def __init__(self, line, fault_status=None, fault_after=0, stuck_running=False):
        self.line = line
        self.fault_status = fault_status
        self.fault_after = fault_after
        self.stuck_running = stuck_running
        self.lock = threading.Lock()
        self.state = STANDBY
        self.cancel = None
        self.thread = None
        self.started = False

    def start(self, patterns, rounds, camera_mask, exposure_us, brightness, colour):
        self.stop()
        cancel = threading.Event()
        with self.lock:
            self.state = RUNNING
            self.cancel = cancel
            self.started = True
        self.thread = threading.Thread(
            target=self._run, args=(cancel, list(patterns), rounds, camera_mask, exposure_us, brightness, colour),
            daemon=True)
        self.thread.start()

    def stop(self):
        if self.thread is not None:
            self.cancel.set()
            self.thread.join()
            self.thread = None
        with self.lock:
            self.state = STANDBY

    def status(self):
        with self.lock:
            if self.state == "done":
                return RUNNING if self.stuck_running else STANDBY
            return self.state

    def _finish(self, cancel, state):
        with self.lock:
            if not cancel.is_set():
                self.state = state

    def _run(self, cancel, patterns, rounds, camera_mask, exposure_us, brightness, colour):
        period = max(exposure_us, 0) / 1e6
        begin = time.monotonic()
        sent = 0
        for _ in range(max(rounds, 0)):
            for pattern in patterns:
                if self.fault_status is not None and sent >= self.fault_after:
                    self._finish(cancel, self.fault_status)
                    return
                self.line.send(camera_mask, pattern, exposure_us, brightness, colour)
                sent += 1
                if cancel.wait(max(0.0, begin + sent * period - time.monotonic())):
                    return
        self._finish(cancel, "done")
