"""Fixtures of the PyZelk tests: the module from the build tree and the simulated board.

Anything that lists devices runs only inside the private network namespace of the test command
(ZELK_NETNS=1), where the simulated board serves 192.0.2.2.
"""
import json
import os
import select
import socket
import subprocess
import sys
import time

import pytest

SOURCE_DIR = os.environ.get("ZELK_SOURCE_DIR", os.path.dirname(os.path.dirname(os.path.dirname(__file__))))
DEVICE_SIDE_LOCK = "\0zelk-device-side-ports"


def in_namespace():
    return os.environ.get("ZELK_NETNS") == "1"


@pytest.fixture(scope="session")
def zelk():
    import PyZelk

    return PyZelk


@pytest.fixture
def device_side():
    """The namespace-wide lock on the device-side ports, shared with the C++ tests that run beside."""
    if not in_namespace():
        pytest.skip("needs the private network namespace (scripts/netns-run.sh)")
    lock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    deadline = time.monotonic() + 300
    while True:
        try:
            lock.bind(DEVICE_SIDE_LOCK)
            break
        except OSError:
            if time.monotonic() > deadline:
                lock.close()
                pytest.fail("the device-side ports stayed taken")
            time.sleep(0.05)
    yield
    lock.close()


class BoardSim:
    """The board simulator as a child process; it ends when its standard input closes."""

    def __init__(self, rig_board=None, tmp_path=None):
        args = [sys.executable, os.path.join(SOURCE_DIR, "sim", "board", "board_sim.py"), "--lifetime", "300"]
        if rig_board is not None:
            rig = tmp_path / "board_rig.json"
            rig.write_text(json.dumps({"board": rig_board}))
            args += ["--rig", str(rig)]
        # The simulator is plain Python: it gets none of the sanitizer runtime preloaded for this process.
        env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
        self.process = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env, text=True)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            readable, _, _ = select.select([self.process.stdout], [], [], deadline - time.monotonic())
            line = self.process.stdout.readline() if readable else ""
            if not line:
                break
            if json.loads(line).get("event") == "ready":
                return
        self.stop()
        pytest.fail("the board simulator did not start")

    def stop(self):
        if self.process.poll() is None:
            self.process.stdin.close()
            self.process.terminate()
            try:
                self.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process.stdout.close()


@pytest.fixture
def board(device_side, tmp_path):
    sim = BoardSim(tmp_path=tmp_path)
    yield sim
    sim.stop()
