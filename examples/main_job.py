#!/usr/bin/python3
"""The main job from Python: a capture from a device, as a machine-vision program makes it with PyZelk.

Lists the devices, opens a Solo on the first one, captures with the default options, saves the point
map (PLY), the depth map (TIFF) and the image (PNG) into the folder given, prints what the point map
holds, and closes.

    main_job.py OUT_DIR

PyZelk is found through PYTHONPATH (the folder of libZelk.so.1 in a build tree); see README.md.
"""
import os
import sys

import numpy as np

import PyZelk as zelk


def fail(what):
    print(f"main_job.py: {what}: code {zelk.GetLastError()}, {zelk.GetLastErrorMessage()}", file=sys.stderr)
    return 1


def main(out_dir):
    print(f"libZelk {zelk.GetVersion()}")
    found, devices = zelk.SystemListDevices(zelk.All)
    if not devices:
        return fail("no device found")
    device = devices[0]
    ok, info = device.GetDeviceInfo()
    if not ok:
        return fail("device information")
    print(f"{found} device(s); using {info.name} {info.sn} at {info.port or 'USB'}")

    solo = zelk.Solo.Create(device)
    if not solo.Open():
        code = fail("open")
        zelk.Solo.Destroy(solo)
        return code
    try:
        if not solo.Capture(zelk.Solo_CaptureOptions()):
            return fail("capture")
        points = solo.GetPointMap()
        # The library's memory, without a copy: x, y, z in metres, NaN where nothing was decoded.
        xyz = np.asarray(points)
        z = xyz[:, :, 2]
        valid = np.isfinite(z)
        height, width = z.shape
        print(f"point map {width} x {height}: {int(valid.sum())} points ({valid.mean():.1%})")
        if valid.any():
            print(f"depth from {np.min(z[valid]) * 1000:.1f} mm to {np.max(z[valid]) * 1000:.1f} mm, "
                  f"median {np.median(z[valid]) * 1000:.1f} mm")

        os.makedirs(out_dir, exist_ok=True)
        saved = [
            points.Save(os.path.join(out_dir, "points.ply")),
            solo.GetDepthMap().SaveDepthMap(os.path.join(out_dir, "depth.tiff"), False),
            solo.GetImage().SaveImage(os.path.join(out_dir, "image.png")),
        ]
        if not all(saved):
            return fail("saving the results")
        print(f"saved points.ply, depth.tiff and image.png in {out_dir}")
        return 0
    finally:
        solo.Close()
        zelk.Solo.Destroy(solo)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "."))
