#pragma once

#include <cstdint>

namespace Zelk {

// Bytes of scratch that ComputeNormalMap needs for a width × height map: 88 per pixel. Held in
// 64 bits because a 5000 × 5000 map already needs more than 2 GiB.
std::int64_t NormalMapScratchBytes(int width, int height);

// One unit normal per pixel of an organised map (x, y, z interleaved, NaN z = no point): the
// normal of the plane fitted to the valid points of the clipped (2R + 1)² window around the pixel,
// turned toward `viewpoint` (three doubles). An invalid pixel, or one whose window holds fewer than
// three valid points, gets (0, 0, 1). `normals` receives width × height × 3 doubles.
//
// The scratch block is lent by the caller, who keeps the pointer and its size between calls and
// releases it with MemoryFree; the call replaces it when it is smaller than needed. When the new
// block cannot be allocated, the caller's pointer and size are emptied and std::bad_alloc is thrown
// before any normal is written.
void ComputeNormalMap(const double* point_map, int width, int height, unsigned int radius, double* normals,
                      const double* viewpoint, void** scratch, std::int64_t* scratch_size);

}  // namespace Zelk
