"""Fixtures of the PyZelk tests: the module from the build tree and the simulated board.

Anything that lists devices runs only inside the private network namespace of the test command
(ZELK_NETNS=1), where the simulated board serves 192.0.2.2.
"""
import atexit
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

import numpy as np
import pytest

SOURCE_DIR = os.environ.get("ZELK_SOURCE_DIR", os.path.dirname(os.path.dirname(os.path.dirname(__file__))))
BINARY_DIR = os.environ.get("ZELK_BINARY_DIR", os.path.join(SOURCE_DIR, "build", "asan"))
DEVICE_SIDE_LOCK = "\0zelk-device-side-ports"
BOARD_SERIAL = "ZB0001"
SOLO_CAMERA_SERIAL = "SOLO-CAM"
DUET_LEFT_SERIAL = "DUET-L"
DUET_RIGHT_SERIAL = "DUET-R"

# A Solo rig: a tilted plane at about 600 mm with a ball in front of it, seen by a 128 x 96 camera.
# A Duet rig: the same scene and projector, seen by two 160 x 128 cameras 160 mm apart.
# The camera SDK stand-ins read the rig named by ZELK_SIM_RIG once, when the first listing asks for
# cameras, so that rig holds the cameras of both and is named before the module does anything. Each
# board is described by its own rig, whose cameras its factory store is fitted to.
RIG_DIR = tempfile.mkdtemp(prefix="zelk-pytest-")
atexit.register(shutil.rmtree, RIG_DIR, True)
RIG_PATH = os.path.join(RIG_DIR, "rig.json")
DUET_RIG_PATH = os.path.join(RIG_DIR, "duet_rig.json")
CAMERAS_RIG_PATH = os.path.join(RIG_DIR, "cameras_rig.json")
SOLO_RIG = {
    "cameras": [{"serial": SOLO_CAMERA_SERIAL, "width": 128, "height": 96, "vendor": 2, "port_type": 2,
                 "board_index": 4, "model_name": "MV-CA013-20GM",
                 "ip": {"address": "192.0.2.40", "mode": "none"},
                 "intrinsics": {"fx": 800, "fy": 800, "cx": 63.5, "cy": 47.5},
                 "pose": {"position": [-50, 0, 0], "look_at": [0, 0, 550]}, "readout_us": 200}],
    "board": {"trigger_channel": os.path.join(RIG_DIR, "trigger"), "hardware_version": 2,
              "left_camera_type": 2, "left_camera_sn": SOLO_CAMERA_SERIAL,
              "right_camera_type": 2, "right_camera_sn": ""},
    "projector": {"width": 1280, "height": 800, "board_projector_type": 2,
                  "intrinsics": {"fx": 1200, "fy": 1050, "cx": 639.5, "cy": 399.5},
                  "pose": {"position": [50, 0, 2], "look_at": [0, 0, 550]}},
    "scene": {"planes": [{"point": [0, 0, 620], "normal": [0.15, -0.1, -1], "albedo": 0.7}],
              "spheres": [{"centre": [-10, 5, 540], "radius": 15, "albedo": 0.85}]},
    "light": {"ambient": 0.5, "projector": 20},
    "noise": {"sigma": 0.0},
    "working_distance": {"near": 300, "far": 900},
}
DUET_CAMERAS = [
    {"serial": serial, "width": 160, "height": 128, "vendor": 2, "port_type": 2, "board_index": index,
     "model_name": "MV-CA016-10GM", "ip": {"address": address, "mode": "none"},
     "intrinsics": intrinsics, "pose": {"position": position, "look_at": [0, 0, 550]}, "readout_us": 200}
    for serial, index, address, intrinsics, position in [
        (DUET_LEFT_SERIAL, 4, "192.0.2.41", {"fx": 400, "fy": 400, "cx": 81.8, "cy": 62.6}, [-80, 0, 0]),
        (DUET_RIGHT_SERIAL, 2, "192.0.2.42", {"fx": 403.2, "fy": 401.6, "cx": 78.5, "cy": 64.5}, [80, 1.5, 2]),
    ]]
DUET_RIG = dict(SOLO_RIG, cameras=DUET_CAMERAS,
                board=dict(SOLO_RIG["board"], product_id="ZelkDuet", left_camera_sn=DUET_LEFT_SERIAL,
                           right_camera_sn=DUET_RIGHT_SERIAL))
for path, rig in [(RIG_PATH, SOLO_RIG), (DUET_RIG_PATH, DUET_RIG),
                  (CAMERAS_RIG_PATH, dict(SOLO_RIG, cameras=SOLO_RIG["cameras"] + DUET_CAMERAS))]:
    with open(path, "w") as rig_file:
        json.dump(rig, rig_file)
os.environ["ZELK_SIM_RIG"] = CAMERAS_RIG_PATH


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
    """The board simulator as a child process; it ends when its standard input closes. What it prints
    (one line per request) goes to a file, so that it never waits on a full pipe."""

    def __init__(self, board_rig=None):
        args = [sys.executable, os.path.join(SOURCE_DIR, "sim", "board", "board_sim.py"), "--lifetime", "300"]
        if board_rig is not None:
            args += ["--rig", str(board_rig)]
        # The simulator is plain Python: it gets none of the sanitizer runtime preloaded for this process.
        env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
        self.log = tempfile.TemporaryFile(mode="w+")
        self.process = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=self.log, env=env, text=True)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and self.process.poll() is None:
            self.log.seek(0)
            if any(json.loads(line).get("event") == "ready" for line in self.log if line.endswith("\n")):
                return
            time.sleep(0.05)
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
        self.log.close()


@pytest.fixture
def board(device_side):
    """A board with its default description."""
    sim = BoardSim()
    yield sim
    sim.stop()


def rig_board(rig_path, tmp_path):
    """The board of a rig, with the factory store fitted from the rig's geometry."""
    board_rig = tmp_path / "board_rig.json"
    subprocess.run([os.path.join(BINARY_DIR, "sim", "zelk_board_rig"), rig_path, str(board_rig)],
                   check=True, env={k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}, timeout=60)
    return BoardSim(board_rig)


@pytest.fixture
def solo_board(device_side, tmp_path):
    sim = rig_board(RIG_PATH, tmp_path)
    yield sim
    sim.stop()


@pytest.fixture
def duet_board(device_side, tmp_path):
    sim = rig_board(DUET_RIG_PATH, tmp_path)
    yield sim
    sim.stop()


def open_model(zelk, model_class):
    """An open model of the class on the board's device; closed and destroyed afterwards."""
    device = zelk.SystemFindDevice(BOARD_SERIAL)
    assert device.IsValid(), zelk.GetLastErrorMessage()
    model = model_class.Create(device)
    assert model.IsValid(), zelk.GetLastErrorMessage()
    assert model.Open(), (zelk.GetLastError(), zelk.GetLastErrorMessage())
    yield model
    model.Close()
    model_class.Destroy(model)


@pytest.fixture
def solo(zelk, solo_board):
    yield from open_model(zelk, zelk.Solo)


@pytest.fixture
def duet(zelk, duet_board):
    yield from open_model(zelk, zelk.Duet)


def saved_points(zelk, points, path):
    """The points as the library writes them from its own memory: a binary PLY in metres, read back as
    an array of rows x columns x 3 32-bit floats."""
    size = points.GetSize()
    assert points.Save(str(path), zelk.Meter, True)
    data = path.read_bytes()
    body = data[data.index(b"end_header\n") + len(b"end_header\n"):]
    return np.frombuffer(body, dtype="<f4", count=size.height * size.width * 3).reshape(size.height, size.width, 3)


def capture_beside_close(model, capture):
    """Four captures of a model on one thread while another closes and reopens it four times; the
    results of the captures. Both threads are in the library at once, on one handle."""
    results = []
    start = threading.Barrier(2)

    def captures():
        start.wait()
        for _ in range(4):
            results.append(capture())
            np.asarray(model.GetPointMap()).sum()

    def close_and_reopen():
        start.wait()
        for _ in range(4):
            # Lets the capture get under way, so that the close lands in the middle of one.
            time.sleep(0.15)
            model.Close()
            model.Open()

    threads = [threading.Thread(target=captures), threading.Thread(target=close_and_reopen)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(timeout=300)
    assert not any(thread.is_alive() for thread in threads)
    return results
