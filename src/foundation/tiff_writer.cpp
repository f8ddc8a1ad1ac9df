/*
 * Writes a float image as a single-strip TIFF through libtiff and reports success only as a bool.
 * Each step runs only if the ones before it succeeded, and a failure after opening deletes the
 * file.
 */
#include "foundation/tiff_writer.h"

#include <tiffio.h>

#include <cstdarg>
#include <cstdio>

namespace Zelk {
namespace {

// libtiff reports to stderr by default; the writer reports through its result instead.
int Quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

}  // namespace

bool WriteFloatTiff(const char* path, const float* values, std::uint32_t width, std::uint32_t height) {
  // Checked before opening, because mode "w" would truncate an existing file.
  if (path == nullptr || values == nullptr || width == 0 || height == 0) return false;
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (options == nullptr) return false;
  TIFFOpenOptionsSetErrorHandlerExtR(options, &Quiet, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, &Quiet, nullptr);
  TIFF* tiff = TIFFOpenExt(path, "wl", options);
  // The handlers were passed on at open, so the options can be freed even when opening failed.
  TIFFOpenOptionsFree(options);
  if (tiff == nullptr) return false;

  bool ok = TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width) == 1 && TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height) == 1 &&
            TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 32) == 1 && TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1) == 1 &&
            TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP) == 1 &&
            TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK) == 1 &&
            TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE) == 1 &&
            TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) == 1 &&
            TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, height) == 1;
  if (ok) {
    // One strip holds all the rows, so strip 0 takes the whole image: 640 x 480 samples make
    // 1,228,800 bytes.
    const tmsize_t bytes = static_cast<tmsize_t>(width) * static_cast<tmsize_t>(height) * static_cast<tmsize_t>(sizeof(float));
    // libtiff takes a writable buffer but leaves uncompressed data as it is.
    ok = TIFFWriteEncodedStrip(tiff, 0, const_cast<float*>(values), bytes) == bytes;
  }
  // TIFFClose returns nothing, so flushing first is what lets a late write error reach the result.
  ok = ok && TIFFFlush(tiff) == 1;
  TIFFClose(tiff);
  if (!ok) std::remove(path);
  return ok;
}

}  // namespace Zelk
