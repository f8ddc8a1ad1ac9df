"""The current-generation board's factory store (store type 2) and high-level store (type 1).

The factory store holds every key the host reads from it when listing and opening a board. By
default the calibration texts are a fixed, valid pair per camera: 30 camera numbers (fx, fy, skew,
cx, cy, 13 distortion terms, R row-major, T) and 64 phase-to-depth numbers (c1 and c30 set, centre,
scale and divisor), which the library's calibration parser accepts. The board object's "factory"
entry replaces keys of the store: a rig's own calibration texts, fitted from its geometry
(sim/board/rig_factory_store.h, zelk_board_rig), make the board describe the simulated scene.
"""


def _numbers_text(values):
    return " ".join(repr(float(v)) for v in values)


def camera_text(tx):
    values = [2400.0, 2400.0, 0.0, 640.0, 512.0] + [0.0] * 13
    values += [1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0]
    values += [tx, 0.0, 0.0]
    return _numbers_text(values)


def model_text():
    values = [0.0] * 64
    values[0] = 0.2     # c1
    values[29] = 1.0    # c30
    values[59] = 640.0  # c60, column centre
    values[60] = 512.0  # c61, row centre
    values[61] = 1000.0  # c62, column scale
    values[62] = 1000.0  # c63, row scale
    values[63] = 1.0    # c64, depth divisor
    return _numbers_text(values)


def factory_store(board):
    store = {
        "str_serial_num": board["serial_num"],
        "str_product_id": board["product_id"],
        "str_manufac_date": board.get("manufac_date", "20230101"),
        "str_nickname": board["nickname"],
        "str_fwversion": board["fwversion"],
        "int_camera_num": 2,
        "int_left_camera_type": board["left_camera_type"],
        "str_left_camera_sn": board["left_camera_sn"],
        "int_right_camera_type": board["right_camera_type"],
        "str_right_camera_sn": board["right_camera_sn"],
        "str_dna": board["dna"],
        "int_projector_support_color": board.get("projector_support_color", 15),
        "int_projector_calibration_color": board.get("projector_calibration_color", 15),
        "int_projector_type": board.get("projector_type", 1),
        "int_hardware_version": board.get("hardware_version", 2),
        "int_no_busy_mode": board.get("no_busy_mode", 0),
        "int_wokingdist_near_mm": board.get("workingdist_near_mm", 300),
        "int_wokingdist_far_mm": board.get("workingdist_far_mm", 600),
        "str_left_camera_param31415926norm": model_text(),
        "str_left_camera_param31415926535a": camera_text(0.0),
        "str_right_camera_param31415926norm": model_text(),
        "str_right_camera_param31415926535a": camera_text(-100.0),
        "array_laser_delay": [10 * i for i in range(101)],
        "array_laser_gparams": [0.5, 1.25, -2.0],
        "int_laser_pattern_delay": 5,
        "int_laser_pattern_left_value": 100,
        "int_laser_pattern_right_value": 120,
    }
    store.update(board.get("factory", {}))
    return store


def high_level_store():
    return {"int_capture_mode": 1, "float_white_balance_red": 1.5}
