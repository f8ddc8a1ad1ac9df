"""The current-generation board's request handlers: the protocol core without any transport."""
import copy

from sequencer import RUNNING, Sequencer, TriggerLine
from zynq_factory import factory_store, high_level_store

DEFAULT_BOARD = {
    "serial_num": "ZB0001",
    "product_id": "ZelkSolo",
    "nickname": "sim",
    "dna": "0x00c0ffee",
    "left_camera_type": 2,
    "left_camera_sn": "L0001",
    "right_camera_type": 2,
    "right_camera_sn": "R0001",
    "fwversion": "zynq_fw_v2.3_20230101",
    "status": 1,
    "method": 1,
    "ip": "192.0.2.2",
    "netmask": "255.255.255.0",
    "gateway": "192.0.2.1",
    "mac": "02:00:00:00:00:02",
}


BAD_DATA = 3
PATTERNS_MAX = 32


def projection_settings(request):
    """The sequence a projection request asks for, or None when its keys are missing or no integers."""
    keys = ("int_ImageNum", "int_Rounds", "int_Cameras", "int_ExposureUs", "int_Brightness", "int_Color")
    values = [request.get(key) for key in keys]
    patterns = request.get("int_ImageArray")
    if not all(isinstance(v, int) and not isinstance(v, bool) for v in values):
        return None
    if not isinstance(patterns, list) or not all(isinstance(p, int) and not isinstance(p, bool) for p in patterns):
        return None
    count, rounds, cameras, exposure, brightness, colour = values
    return {"patterns": patterns[:max(0, min(count, PATTERNS_MAX))], "rounds": rounds, "camera_mask": cameras,
            "exposure_us": exposure, "brightness": brightness, "colour": colour}


def default_stores(board):
    return {1: high_level_store(), 2: factory_store(board)}


class ZynqBoard:
    """Board state and one reply per request; replies carry "int_Result", "str_Type" and the
    request's "int_rand"."""

    def __init__(self, board=None, stores=None):
        self.board = dict(DEFAULT_BOARD)
        self.board.update(board or {})
        self.stores = stores if stores is not None else default_stores(self.board)
        self.projection = Sequencer(TriggerLine(self.board.get("trigger_channel")))
        self.files = {}
        self.temperatures = {"float_Temperature_Projector": 41.5, "float_Temperature_Soc": 55.25}

    def handle(self, request, binary):
        kind = request.get("str_Type")
        handler = {
            "Type_Kvsystem": self._kvsystem,
            "Type_Projector": self._projector,
            "Type_Temperature": self._temperature,
            "Type_Filesystem": self._filesystem,
        }.get(kind)
        reply = {"str_Type": kind, "int_Result": 0}
        if handler is None:
            reply["int_Result"] = 6
        else:
            reply.update(handler(request, binary))
        if "int_rand" in request:
            reply["int_rand"] = request["int_rand"]
        return reply

    def _kvsystem(self, request, _binary):
        command = request.get("str_KvsystemCmd")
        store = self.stores.get(request.get("int_KvType"))
        if store is None:
            return {"int_Result": 11}
        if command == "Dump":
            return {"json_Dump": copy.deepcopy(store)}
        if command == "WriteAll":
            data = request.get("json_Data")
            store.clear()
            if isinstance(data, dict):
                store.update(data)
            return {}
        key = request.get("str_KvsystemKey")
        if command == "Write":
            store[key] = request.get("json_KvsystemValue")
            return {}
        if command == "Read":
            if key not in store:
                return {"int_Result": 11}
            return {key: copy.deepcopy(store[key])}
        return {"int_Result": 6}

    def _projector(self, request, _binary):
        command = request.get("str_ProjectorCmd")
        if command in ("StartProject", "StartTriggerCameraAndProjector"):
            settings = projection_settings(request)
            if settings is None:
                return {"int_Result": BAD_DATA}
            if command == "StartProject":
                settings["camera_mask"] = 0
            self.projection.start(**settings)
            # The answer to a start says it started, whatever the sequence meets afterwards.
            return {"int_ProjectorStatus": RUNNING}
        if command == "Stop":
            self.projection.stop()
        return {"int_ProjectorStatus": self.projection.status()}

    def _temperature(self, _request, _binary):
        return dict(self.temperatures)

    def _filesystem(self, request, binary):
        name = request.get("str_FileName")
        start = request.get("int_BufferStart", 0)
        content = self.files.setdefault(name, bytearray())
        if len(content) < start + len(binary):
            content.extend(b"\0" * (start + len(binary) - len(content)))
        content[start:start + len(binary)] = binary
        return {}
