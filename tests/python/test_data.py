"""Images and maps: views without copies, their shapes and strides, and memory that outlives its handle."""
import struct

import numpy as np
import pytest


@pytest.mark.parametrize("type_name, shape, strides", [
    ("RGB8", (480, 640, 3), (1920, 3, 1)),
    ("BGR8", (480, 640, 3), (1920, 3, 1)),
    ("Mono8", (480, 640), (640, 1)),
])
def test_image_views(zelk, type_name, shape, strides):
    image = zelk.ImageCreate(zelk.ImageTypeEnum.__members__[type_name], zelk.Size(640, 480))
    view = memoryview(image)
    assert (view.format, view.itemsize, view.shape, view.strides, view.readonly) == ("B", 1, shape, strides, False)
    array = np.asarray(image)
    assert array.dtype == np.uint8 and array.shape == shape and array.strides == strides
    assert image.GetType() == zelk.ImageTypeEnum.__members__[type_name]
    zelk.ImageDestroy(image)


def test_map_views(zelk):
    size = zelk.Size(640, 480)
    points = zelk.PointMapCreate(zelk.PointsNormals, size)
    array = np.asarray(points)
    assert array.dtype == np.float64 and array.shape == (480, 640, 3) and array.strides == (15360, 24, 8)
    normals = points.GetNormalDataPtr()
    assert normals.IsValid() and (normals.GetSize().width, normals.GetSize().height) == (640, 480)
    assert memoryview(normals).shape == (480, 640, 3)
    zelk.PointMapDestroy(points)
    for cls in (zelk.DepthMap, zelk.ConfidenceMap, zelk.PointMap):
        empty = cls()
        assert not empty.IsValid()
        assert (empty.GetSize().width, empty.GetSize().height) == (0, 0)
        assert memoryview(empty).nbytes == 0


def test_points_only_map_has_no_normals(zelk):
    points = zelk.PointMapCreate(zelk.PointsOnly, zelk.Size(8, 6))
    normals = points.GetNormalDataPtr()
    assert not normals.IsValid()
    assert (normals.GetSize().width, normals.GetSize().height) == (8, 6)
    assert memoryview(normals).shape == (0, 0, 3)
    assert not zelk.PointMap().GetNormalDataPtr().IsValid()
    assert not zelk.NormalData().IsValid()
    zelk.PointMapDestroy(points)


def test_invalid_requests_give_invalid_objects(zelk):
    assert not zelk.ImageCreate(getattr(zelk.ImageTypeEnum, "None"), zelk.Size(640, 480)).IsValid()
    assert not zelk.PointMapCreate(zelk.PointsOnly, zelk.Size(0, 480)).IsValid()


def test_destroy_leaves_object_invalid_and_new_views_empty(zelk):
    image = zelk.ImageCreate(zelk.Mono8, zelk.Size(4, 4))
    other = zelk.ImageCreate(zelk.Mono8, zelk.Size(4, 4))
    zelk.ImageDestroy(img=image)
    assert not image.IsValid() and other.IsValid()
    assert memoryview(image).nbytes == 0
    assert image.GetType() == zelk.ImageTypeEnum(0)
    assert image.SaveImage("/nonexistent/x.png") is False
    assert zelk.ImageDestroy(image) is None
    zelk.ImageDestroy(other, no_reuse=False)


def test_views_keep_their_memory_after_destroy(zelk):
    image = zelk.ImageCreate(zelk.RGB8, zelk.Size(64, 32))
    pixels = np.asarray(image)
    pixels[:] = 9
    points = zelk.PointMapCreate(zelk.PointsNormals, zelk.Size(64, 32))
    xyz = np.asarray(points)
    normals = points.GetNormalDataPtr()
    nxyz = np.asarray(normals)
    xyz[:] = 1.25
    nxyz[:] = -0.5
    zelk.ImageDestroy(image)
    zelk.PointMapDestroy(points)
    # New values of the same size get other memory: the old arrays still read (and write) their own.
    fresh = zelk.ImageCreate(zelk.RGB8, zelk.Size(64, 32))
    np.asarray(fresh)[:] = 1
    assert int(pixels.sum()) == 9 * 64 * 32 * 3
    assert float(xyz.sum()) == 1.25 * 64 * 32 * 3
    nxyz[0, 0, 0] = 2.0
    assert nxyz[0, 0, 0] == 2.0 and normals.IsValid()
    zelk.ImageDestroy(fresh)


def test_point_map_written_through_a_view_is_what_the_library_saves(zelk, tmp_path):
    points = zelk.PointMapCreate(zelk.PointsOnly, zelk.Size(3, 2))
    xyz = np.asarray(points)
    xyz[:] = np.arange(18, dtype=np.float64).reshape(2, 3, 3) / 1000.0
    path = tmp_path / "points.ply"
    assert points.Save(str(path), zelk.Millimeter, False)
    text = path.read_text().splitlines()
    body = [line for line in text[text.index("end_header") + 1:] if line.strip()]
    values = [float(v) for line in body for v in line.split()]
    assert values == pytest.approx(list(np.arange(18, dtype=np.float64)))
    zelk.PointMapDestroy(points)


def test_image_written_through_a_view_is_what_the_library_saves(zelk, tmp_path):
    image = zelk.ImageCreate(zelk.RGB8, zelk.Size(4, 2))
    pixels = np.asarray(image)
    pixels[:] = np.arange(24, dtype=np.uint8).reshape(2, 4, 3)
    path = tmp_path / "image.bmp"
    assert image.SaveImage(str(path))
    data = path.read_bytes()
    offset, width, height = struct.unpack_from("<I", data, 10)[0], *struct.unpack_from("<ii", data, 18)
    assert (width, abs(height)) == (4, 2)
    row_bytes = (4 * 3 + 3) & ~3
    rows = [data[offset + r * row_bytes: offset + r * row_bytes + 12] for r in range(2)]
    if height > 0:
        rows.reverse()
    for r, row in enumerate(rows):
        # Stored blue, green, red.
        for c in range(4):
            assert tuple(row[3 * c: 3 * c + 3]) == tuple(int(v) for v in pixels[r, c, ::-1])
    zelk.ImageDestroy(image)


def test_save_arguments(zelk, tmp_path):
    points = zelk.PointMapCreate(zelk.PointsOnly, zelk.Size(3, 2))
    np.asarray(points)[:] = 0.001
    assert points.Save(filename=str(tmp_path / "a.PLY"))
    assert b"binary_little_endian" in (tmp_path / "a.PLY").read_bytes()[:200]
    assert points.Save(str(tmp_path / "b.ply").encode())
    other = zelk.ImageCreate(zelk.RGB8, zelk.Size(4, 4))
    assert points.SaveWithImage(str(tmp_path / "c.ply"), other) is False
    with pytest.raises(TypeError):
        points.Save(None)
    image = zelk.ImageCreate(zelk.Mono8, zelk.Size(3, 2))
    with pytest.raises(TypeError):
        image.SaveImage(None)
    assert image.SaveImage(str(tmp_path / "x.PNG")) is False
    with pytest.raises(TypeError):
        zelk.DepthMap().SaveDepthMap(str(tmp_path / "d.tiff"))
    for handle in (other, image):
        zelk.ImageDestroy(handle)
    zelk.PointMapDestroy(points)
