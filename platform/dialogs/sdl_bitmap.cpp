// A bitmap resource decoded with SDL's BMP loader. The resource is a DIB: an information header
// (BITMAPINFOHEADER or a later, longer one; or the old 12-byte core header), the colour table and
// the pixels, without the 14-byte file header that a .bmp file starts with. That file header is
// put in front of it in memory, and SDL reads the whole as a .bmp file.
#include <SDL.h>

#include <cstring>

#include "core/trace.h"
#include "process/layer.h"

namespace layer {
namespace {

// A bitmap resource is decoded for the dialog manager only: the trace names the call it serves.
const char kCall[] = "DialogBoxParamA";

uint32_t Read32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t Read16(const unsigned char* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
void Write32(unsigned char* p, uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(value >> (8 * i));
}

const uint32_t kCoreHeader = 12;  // BITMAPCOREHEADER: 16-bit sides, three-byte colours
const uint32_t kInfoHeader = 40;  // BITMAPINFOHEADER
const uint32_t kRgb = 0;          // BI_RGB: uncompressed
const uint32_t kBitFields = 3;    // BI_BITFIELDS: three masks after a BITMAPINFOHEADER
const int32_t kLargestSide = 16384;

// Where the pixels start within the DIB: after the header, the masks and the colour table. Zero
// when the header is not one of a DIB or runs past the data.
size_t PixelOffset(const unsigned char* dib, size_t size) {
  if (size < 4) return 0;
  uint32_t headerSize = Read32(dib);
  if (headerSize < kCoreHeader || headerSize > size) return 0;
  if (headerSize == kCoreHeader) {
    uint16_t bits = Read16(dib + 10);
    return kCoreHeader + (bits <= 8 ? 3u << bits : 0);
  }
  if (headerSize < kInfoHeader) return 0;
  int32_t width = static_cast<int32_t>(Read32(dib + 4));
  int32_t height = static_cast<int32_t>(Read32(dib + 8));
  // Refused before SDL would allocate a surface for it.
  if (width > kLargestSide || height > kLargestSide || height < -kLargestSide) return 0;
  uint16_t bits = Read16(dib + 14);
  uint32_t compression = Read32(dib + 16);
  uint32_t colours = Read32(dib + 32);
  if (bits <= 8 && colours > (1u << bits)) return 0;  // more colours than its pixels can name
  if (colours == 0 && bits <= 8) colours = 1u << bits;
  if (colours > 256) return 0;
  size_t masks = (headerSize == kInfoHeader && compression == kBitFields) ? 12 : 0;
  size_t offset = headerSize + masks + 4 * static_cast<size_t>(colours);
  // An uncompressed image holds every row in full, padded to four bytes; SDL would take one whose
  // last row lacks its padding.
  if ((compression == kRgb || compression == kBitFields) && width > 0) {
    size_t stride = (static_cast<size_t>(width) * bits + 31) / 32 * 4;
    size_t rows = static_cast<size_t>(height < 0 ? -static_cast<int64_t>(height) : height);
    if (offset > size || stride * rows > size - offset) return 0;
  }
  return offset;
}

}  // namespace

bool DecodeBitmap(const unsigned char* data, size_t size, int* width, int* height,
                  std::vector<uint32_t>* pixels) {
  if (!data) {
    Trace(kCall, "no data");
    return false;
  }
  size_t offset = PixelOffset(data, size);
  if (offset == 0 || offset > size || size > 0x7FFFFFFF - 14) {
    Trace(kCall, "the %zu bytes are no DIB the layer takes", size);
    return false;
  }
  std::vector<unsigned char> file(14 + size);
  file[0] = 'B';
  file[1] = 'M';
  Write32(&file[2], static_cast<uint32_t>(file.size()));
  Write32(&file[10], static_cast<uint32_t>(14 + offset));
  std::memcpy(file.data() + 14, data, size);

  SDL_Surface* loaded =
      SDL_LoadBMP_RW(SDL_RWFromConstMem(file.data(), static_cast<int>(file.size())), 1);
  if (!loaded) {
    Trace(kCall, "SDL's BMP loader refused the DIB: %s", SDL_GetError());
    return false;
  }
  SDL_Surface* argb = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
  SDL_FreeSurface(loaded);
  if (!argb) {
    Trace(kCall, "SDL cannot convert the bitmap's pixels: %s", SDL_GetError());
    return false;
  }
  bool ok = argb->w > 0 && argb->h > 0 && SDL_LockSurface(argb) == 0;
  if (!ok) Trace(kCall, "the bitmap is %d x %d, or its pixels cannot be read", argb->w, argb->h);
  if (ok) {
    pixels->resize(static_cast<size_t>(argb->w) * argb->h);
    for (int y = 0; y < argb->h; ++y)
      std::memcpy(
          pixels->data() + static_cast<size_t>(y) * argb->w,
          static_cast<const unsigned char*>(argb->pixels) + static_cast<size_t>(y) * argb->pitch,
          4 * static_cast<size_t>(argb->w));
    SDL_UnlockSurface(argb);
    *width = argb->w;
    *height = argb->h;
  }
  SDL_FreeSurface(argb);
  return ok;
}

}  // namespace layer
