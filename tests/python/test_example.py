"""The Python example of the main job runs against the simulated device."""
import os
import subprocess
import sys

from conftest import SOURCE_DIR


def test_main_job_example(solo_board, tmp_path):
    example = os.path.join(SOURCE_DIR, "examples", "main_job.py")
    run = subprocess.run([sys.executable, example, str(tmp_path)], capture_output=True, text=True, timeout=300)
    assert run.returncode == 0, run.stderr
    assert "point map 128 x 96" in run.stdout
    for name in ("points.ply", "depth.tiff", "image.png"):
        assert (tmp_path / name).stat().st_size > 0
