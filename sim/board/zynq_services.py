"""The board services behind the store, projector, temperature and file requests, with their
board-side fault knobs. Extends the protocol core of zynq_board with what a real board checks.

Board knobs (--fault name=value):
  projector_status=S   status answered to "StartProject" and "StartTriggerCameraAndProjector"
  stop_status=S        status answered to "Stop"
  query_status=S       status answered to a projector request without a command
  fail_status_query=R  a projector request without a command answers "int_Result" R
  trigger_status=S     a started sequence fails into state S (3, 4, 5) after trigger_after events
  trigger_after=N      events sent before that failure (default 0)
  stuck_running=1      a finished sequence keeps reporting running (2) until stopped
  fail_dump=T          "Dump" of store T answers "int_Result" 4
  fail_writeall=T      "WriteAll" of store T answers 4 and changes nothing
  fail_kv_write=KEY    "Write" of KEY answers 4
  fail_file=PATH       file writes to PATH answer 4 (after fail_file_after good chunks)
  fail_file_after=N    chunks of that file accepted before the failure (default 0)
  temperature=T        both temperatures; T may be a text, which a board should never send
"""
import os

from zynq_board import BAD_DATA, ZynqBoard

IO_ERROR = 4
STARTS = ("StartProject", "StartTriggerCameraAndProjector")


class BoardServices(ZynqBoard):
    def __init__(self, board=None, stores=None, faults=None, files_dir=None):
        super().__init__(board, stores)
        self.faults = faults or {}
        self.files_dir = files_dir
        self.file_chunks = {}
        self.projection.fault_status = self.faults.get("trigger_status")
        self.projection.fault_after = self.faults.get("trigger_after", 0)
        self.projection.stuck_running = bool(self.faults.get("stuck_running"))
        if "temperature" in self.faults:
            value = self.faults["temperature"]
            self.temperatures = {"float_Temperature_Projector": value, "float_Temperature_Soc": value}

    def _kvsystem(self, request, binary):
        f = self.faults
        command = request.get("str_KvsystemCmd")
        kv_type = request.get("int_KvType")
        if not isinstance(kv_type, int) or kv_type not in self.stores:
            return {"int_Result": BAD_DATA}
        if command == "Dump" and f.get("fail_dump") == kv_type:
            return {"int_Result": IO_ERROR}
        if command == "WriteAll":
            if f.get("fail_writeall") == kv_type:
                return {"int_Result": IO_ERROR}
            if not isinstance(request.get("json_Data"), dict):
                return {"int_Result": BAD_DATA}
        if command in ("Write", "Read"):
            if not isinstance(request.get("str_KvsystemKey"), str):
                return {"int_Result": BAD_DATA}
            if command == "Write" and request["str_KvsystemKey"] == f.get("fail_kv_write"):
                return {"int_Result": IO_ERROR}
        return super()._kvsystem(request, binary)

    def _projector(self, request, binary):
        f = self.faults
        command = request.get("str_ProjectorCmd")
        if command in STARTS and f.get("projector_status", 2) != 2:
            # A board that does not answer "running" has not started.
            return {"int_ProjectorStatus": f["projector_status"]}
        if command is None and "fail_status_query" in f:
            return {"int_Result": f["fail_status_query"]}
        reply = super()._projector(request, binary)
        if command == "Stop" and "stop_status" in f:
            reply["int_ProjectorStatus"] = f["stop_status"]
        elif command is None and "query_status" in f:
            reply["int_ProjectorStatus"] = f["query_status"]
        return reply

    def _filesystem(self, request, binary):
        name = request.get("str_FileName")
        size = request.get("int_FileSize")
        start = request.get("int_BufferStart")
        length = request.get("int_BufferSzie")
        if request.get("str_FilesystemCMD") != "Write" or not isinstance(name, str):
            return {"int_Result": BAD_DATA}
        if not all(isinstance(v, int) for v in (size, start, length)):
            return {"int_Result": BAD_DATA}
        if length != len(binary) or start < 0 or start + length > size:
            return {"int_Result": BAD_DATA}
        count = self.file_chunks.get(name, 0)
        if name == self.faults.get("fail_file") and count >= self.faults.get("fail_file_after", 0):
            return {"int_Result": IO_ERROR}
        self.file_chunks[name] = count + 1
        reply = super()._filesystem(request, binary)
        content = self.files[name]
        if len(content) > size:
            del content[size:]
        if self.files_dir:
            # The board's path becomes one file name inside the test's folder.
            local = os.path.join(self.files_dir, name.strip("/").replace("/", "_"))
            with open(local, "wb") as handle:
                handle.write(bytes(content))
        return reply
