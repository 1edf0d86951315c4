// The program's resources, found by type and id (MAKEINTRESOURCE) or name in the files that the
// build embeds from resources/, and the decoding of their BMP bitmaps. Plain C++. Leaves out
// resource languages, LoadResource/LockResource, and run-length or bit-field BMPs.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "layer.h"

namespace layer {
namespace {

// loaded is set once the embedded scripts have been gone through, whether or not they parsed, so a
// bad script is reported once and not at every lookup.
struct ResourceTable {
  bool loaded = false;
  std::vector<Resource> resources;
};

ResourceTable& Table() {
  static ResourceTable* table = new ResourceTable;  // lives until the process ends
  return *table;
}

bool EndsWith(const std::string& s, const char* suffix) {
  size_t n = std::strlen(suffix);
  return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, suffix) == 0;
}

// Reads every embedded script once. A script that does not parse is a fault of the build; it is
// reported on stderr and contributes nothing, so its resources are not found.
void Load() {
  ResourceTable& table = Table();
  if (table.loaded) return;
  table.loaded = true;
  for (size_t i = 0; i < kEmbeddedFileCount; ++i) {
    const EmbeddedFile& f = kEmbeddedFiles[i];
    if (!EndsWith(f.name, ".rc")) continue;
    // Each script parses into its own list, so one that fails midway adds none of its resources to
    // the table.
    std::vector<Resource> parsed;
    std::string error;
    std::string text(reinterpret_cast<const char*>(f.data), f.size);
    if (!ParseResourceScript(f.name, text, &parsed, &error)) {
      std::fprintf(stderr, "Resource script not usable: %s\n", error.c_str());
      continue;
    }
    for (Resource& r : parsed) {
      if (r.type == ResourceType::Bitmap) {
        const EmbeddedFile* file = FindEmbeddedFile(r.file);
        if (!file) {
          std::fprintf(stderr, "Resource script %s names %s, which is not embedded\n", f.name,
                       r.file.c_str());
          continue;
        }
        // The resource points at the embedded bytes and makes no copy of them.
        r.data = file->data;
        r.size = file->size;
      }
      table.resources.push_back(std::move(r));
    }
  }
}

uint32_t Read32(const unsigned char* p) {
  // The top byte is widened to unsigned first: as an int, a value of 0x80 or more would be shifted
  // into the sign bit.
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t Read16(const unsigned char* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

}  // namespace

const EmbeddedFile* FindEmbeddedFile(const std::string& name) {
  for (size_t i = 0; i < kEmbeddedFileCount; ++i)
    if (strcasecmp(kEmbeddedFiles[i].name, name.c_str()) == 0) return &kEmbeddedFiles[i];
  return nullptr;
}

// Looks a resource up by number or by name, loading the table on first use. The pointer stays good
// afterwards, because nothing is added to the table once it is loaded. Of duplicates, the first
// one loaded is returned.
const Resource* FindResource(ResourceType type, LPCSTR name) {
  if (!name) return nullptr;
  Load();
  int ordinal = -1;
  std::string text;
  if (IS_INTRESOURCE(name)) {
    ordinal = LOWORD(name);
  } else if (name[0] == '#' && name[1] != 0 &&
             std::strspn(name + 1, "0123456789") == std::strlen(name + 1)) {
    ordinal = std::atoi(name + 1);  // "#101" names resource 101, as on the platform
  } else {
    text = name;
    // Only the requested name is put in upper case; the comparison below is exact, so it relies on
    // stored names being in upper case already.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  for (const Resource& r : Table().resources) {
    if (r.type != type) continue;
    if (ordinal >= 0 ? r.ordinal == ordinal : (r.ordinal < 0 && r.name == text)) return &r;
  }
  return nullptr;
}

// Decodes an uncompressed BMP of 1, 4, 8 or 24 bits into opaque 0xAARRGGBB pixels, top row first.
// Width and height are written only on success, but pixels may already be overwritten when a bad
// palette index makes it return false.
bool DecodeBitmap(const unsigned char* data, size_t size, int* width, int* height,
                  std::vector<uint32_t>* pixels) {
  if (!data || size < 14 + 40 || data[0] != 'B' || data[1] != 'M') return false;
  uint32_t offset = Read32(data + 10);
  uint32_t headerSize = Read32(data + 14);
  // Widened before adding, so that a huge header size cannot wrap round a 32-bit sum and pass.
  if (headerSize < 40 || 14 + static_cast<size_t>(headerSize) > size) return false;
  int32_t w = static_cast<int32_t>(Read32(data + 18));
  int32_t h = static_cast<int32_t>(Read32(data + 22));
  uint16_t planes = Read16(data + 26);
  uint16_t bits = Read16(data + 28);
  uint32_t compression = Read32(data + 30);
  uint32_t colours = Read32(data + 46);
  bool topDown = h < 0;
  if (topDown) h = -h;
  if (w <= 0 || h <= 0 || w > 16384 || h > 16384 || planes != 1 || compression != 0) return false;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24) return false;

  std::vector<uint32_t> palette;
  if (bits <= 8) {
    uint32_t maxColours = 1u << bits;
    // A count of zero means the full palette, such as 16 colours at 4 bits.
    if (colours == 0 || colours > maxColours) colours = maxColours;
    size_t at = 14 + headerSize;
    if (at + 4 * static_cast<size_t>(colours) > size) return false;
    for (uint32_t i = 0; i < colours; ++i) {
      const unsigned char* q = data + at + 4 * i;
      palette.push_back(0xFF000000u | (q[2] << 16) | (q[1] << 8) | q[0]);
    }
  }
  // Rows are padded to whole 4-byte units: 5 pixels of 24 bits take 15 bytes and a stride of 16.
  size_t stride = ((static_cast<size_t>(w) * bits + 31) / 32) * 4;
  // The offset is checked first, so the subtraction cannot go below zero.
  if (offset > size || stride * static_cast<size_t>(h) > size - offset) return false;

  pixels->assign(static_cast<size_t>(w) * h, 0);
  for (int32_t row = 0; row < h; ++row) {
    const unsigned char* line = data + offset + stride * row;
    // Bottom-up files store the last row first: with a height of 3, stored row 0 becomes row 2.
    int32_t y = topDown ? row : h - 1 - row;
    uint32_t* out = pixels->data() + static_cast<size_t>(y) * w;
    for (int32_t x = 0; x < w; ++x) {
      if (bits == 24) {
        const unsigned char* q = line + 3 * x;
        out[x] = 0xFF000000u | (q[2] << 16) | (q[1] << 8) | q[0];
        continue;
      }
      uint32_t bitOffset = static_cast<uint32_t>(x) * bits;
      // The leftmost pixel sits in the highest bits. At 4 bits, x = 2 starts at bit 8 and takes
      // byte 1 shifted by 4, while x = 3 takes the same byte shifted by 0.
      uint32_t index = (line[bitOffset / 8] >> (8 - bits - bitOffset % 8)) & ((1u << bits) - 1);
      // A palette may hold fewer colours than the pixel bits can number.
      if (index >= palette.size()) return false;
      out[x] = palette[index];
    }
  }
  *width = w;
  *height = h;
  return true;
}

}  // namespace layer
