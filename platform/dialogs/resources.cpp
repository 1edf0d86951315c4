// The program's resources as the resource compiler leaves them: the entries of the compiled
// resource files that the program's executable holds (kModuleResources, see resource_format.h),
// found by module, type and id or name, and the dialog templates in them, read as Windows' dialog
// manager reads them. Plain C++. Leaves out resource languages (the first entry of a type and name
// wins), LoadResource and LockResource, every resource type but bitmaps, dialogs and icon groups
// (whose images are left unread: the window system shows the program's own icon), and every
// module but the program's.
#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "core/trace.h"
#include "process/layer.h"

namespace layer {

// The executable's definition, when it has one; none leaves the address null.
extern const ModuleResources kModuleResources __attribute__((weak));

namespace {

// Only the dialog manager reads the module's resources: the trace names the call it serves.
const char kCall[] = "DialogBoxParamA";

// The classes the compiled forms name by number.
const struct {
  uint16_t ordinal;
  const char* name;
} kPredefinedClasses[] = {{0x0080, "Button"},  {0x0081, "Edit"},      {0x0082, "Static"},
                          {0x0083, "ListBox"}, {0x0084, "ScrollBar"}, {0x0085, "ComboBox"}};

size_t AlignUp(size_t offset) {
  return (offset + 3) & ~static_cast<size_t>(3);
}

// Little-endian reads within [data, data + size), counted from data. Every read checks its bounds;
// the first that fails leaves `ok` false and reads zero from then on.
struct Reader {
  const unsigned char* data;
  size_t size;
  size_t at = 0;
  bool ok = true;

  bool Has(size_t n) {
    if (ok && n <= size && at <= size - n) return true;
    ok = false;
    return false;
  }
  uint8_t Byte() {
    if (!Has(1)) return 0;
    return data[at++];
  }
  uint16_t Word() {
    if (!Has(2)) return 0;
    uint16_t value = static_cast<uint16_t>(data[at] | (data[at + 1] << 8));
    at += 2;
    return value;
  }
  uint32_t Dword() {
    uint32_t low = Word();
    return low | (static_cast<uint32_t>(Word()) << 16);
  }
  int16_t Short() { return static_cast<int16_t>(Word()); }
  void Skip(size_t n) {
    if (Has(n)) at += n;
  }
  void Align() {
    size_t next = AlignUp(at);
    if (next > size) {
      ok = false;
      return;
    }
    at = next;
  }
  // A zero-terminated UTF-16 string whose first unit is already read, as ANSI text ('?' for a
  // character the code page lacks, as Windows' conversion gives).
  std::string RestOfString(uint16_t first) {
    std::string text;
    for (uint16_t unit = first; ok && unit != 0; unit = Word())
      text += static_cast<char>(UnicodeToAnsi(unit));
    return text;
  }
  // A string or a number, as the compiled forms give class, title, menu, type and name: 0x0000
  // for none, 0xFFFF and a WORD number, or a zero-terminated UTF-16 string. `ordinal` is set to
  // the number, or -1; the text is "#number" for a number.
  std::string StringOrOrdinal(int* ordinal) {
    *ordinal = -1;
    uint16_t first = Word();
    if (first == 0xFFFF) {
      *ordinal = Word();
      return "#" + std::to_string(*ordinal);
    }
    return RestOfString(first);
  }
};

// Reads the items of a template, from the reader's position; `extended` for DLGITEMTEMPLATEEX.
bool ReadItems(Reader* r, int count, bool extended, DialogTemplate* dialog, std::string* reason) {
  for (int i = 0; i < count; ++i) {
    DialogControl c;
    r->Align();
    size_t start = r->at;
    if (extended) {
      r->Dword();  // help id
      c.exStyle = r->Dword();
      c.style = r->Dword();
    } else {
      c.style = r->Dword();
      c.exStyle = r->Dword();
    }
    c.x = r->Short();
    c.y = r->Short();
    c.width = r->Short();
    c.height = r->Short();
    c.id = extended ? static_cast<int32_t>(r->Dword()) : r->Short();
    int classOrdinal;
    c.className = r->StringOrOrdinal(&classOrdinal);
    if (classOrdinal >= 0) {
      c.className = "#" + std::to_string(classOrdinal);
      for (const auto& predefined : kPredefinedClasses)
        if (predefined.ordinal == classOrdinal) c.className = predefined.name;
    }
    c.text = r->StringOrOrdinal(&c.textOrdinal);
    // The creation data: in the extended form a count and then that many bytes; in the plain form
    // a size that counts itself when it is not zero.
    size_t extra = r->Word();
    if (!extended && extra >= 2) extra -= 2;
    r->Skip(extra);
    if (!r->ok) {
      *reason = "control " + std::to_string(i + 1) + " of " + std::to_string(count) +
                ", from byte " + std::to_string(start) + ", runs past the end of the " +
                std::to_string(r->size) + "-byte template";
      return false;
    }
    dialog->controls.push_back(std::move(c));
  }
  return true;
}

bool ReadTemplate(const unsigned char* data, size_t size, DialogTemplate* out,
                  std::string* reason) {
  Reader r{data, size};
  DialogTemplate dialog;
  uint16_t version = r.Word();
  uint16_t signature = r.Word();
  bool extended = signature == 0xFFFF;
  if (extended) {
    if (version != 1) {
      *reason = "an extended template of version " + std::to_string(version) + ", not 1";
      return false;
    }
    r.Dword();  // help id
    dialog.exStyle = r.Dword();
    dialog.style = r.Dword();
  } else {
    dialog.style = version | (static_cast<uint32_t>(signature) << 16);
    dialog.exStyle = r.Dword();
  }
  int count = r.Word();
  dialog.x = r.Short();
  dialog.y = r.Short();
  dialog.width = r.Short();
  dialog.height = r.Short();
  int ordinal;
  dialog.menu = r.StringOrOrdinal(&ordinal);
  dialog.className = r.StringOrOrdinal(&ordinal);
  dialog.caption = r.StringOrOrdinal(&ordinal);
  if (dialog.style & DS_SETFONT) {
    dialog.pointSize = r.Word();
    if (extended) {
      dialog.weight = r.Word();
      dialog.italic = r.Byte() != 0;
      r.Byte();  // character set
    }
    dialog.faceName = r.StringOrOrdinal(&ordinal);
  }
  if (!r.ok) {
    *reason = "the " + std::to_string(size) + "-byte template ends within its header";
    return false;
  }
  if (!ReadItems(&r, count, extended, &dialog, reason)) return false;
  *out = std::move(dialog);
  return true;
}

// The program module's entries, read once; a file that does not read contributes nothing.
const std::vector<Resource>& Table() {
  ResourcesPart& r = State().resources;
  if (!r.read) {
    r.read = true;
    const ModuleResources* module = &kModuleResources;
    for (size_t i = 0; module && i < module->count; ++i) {
      const EmbeddedFile& file = module->files[i];
      ReadResourceFile(file.name, file.data, file.size, &r.table);
    }
  }
  return r.table;
}

}  // namespace

bool ReadResourceFile(const char* fileName, const unsigned char* data, size_t size,
                      std::vector<Resource>* resources) {
  // The empty entry that marks the file: no data, a 32-byte header, type and name the number 0.
  static const unsigned char kFirst[16] = {0, 0, 0, 0, 32, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF};
  if (size < 32 || std::memcmp(data, kFirst, sizeof kFirst) != 0) {
    Trace(kCall, "%s: not a compiled resource file: it does not start with the empty entry",
          fileName);
    return false;
  }
  std::vector<Resource> found;
  size_t at = 32;
  for (int index = 1; at < size; ++index) {
    Reader r{data, size, at};
    uint32_t dataSize = r.Dword();
    uint32_t headerSize = r.Dword();
    if (!r.ok || headerSize < 8 || headerSize > size - at) {
      Trace(kCall, "%s: entry %d, at byte %zu: its header runs past the end of the %zu-byte file",
            fileName, index, at, size);
      return false;
    }
    if (headerSize % 4 != 0) {
      Trace(kCall, "%s: entry %d, at byte %zu: its header size %u is not a multiple of four",
            fileName, index, at, headerSize);
      return false;
    }
    // The header's own fields, within the header.
    Reader h{data, at + headerSize, at + 8};
    int typeOrdinal, nameOrdinal;
    h.StringOrOrdinal(&typeOrdinal);
    std::string name = h.StringOrOrdinal(&nameOrdinal);
    h.Align();
    h.Skip(16);  // data version, memory flags, language, version, characteristics
    if (!h.ok) {
      Trace(kCall,
            "%s: entry %d, at byte %zu: its type, name and fields overrun its %u-byte header",
            fileName, index, at, headerSize);
      return false;
    }
    size_t dataAt = at + headerSize;
    if (dataSize > size - dataAt) {
      Trace(kCall,
            "%s: entry %d, at byte %zu: its %u bytes of data run past the end of the %zu-byte file",
            fileName, index, at, dataSize, size);
      return false;
    }
    if (typeOrdinal == static_cast<int>(ResourceType::Bitmap) ||
        typeOrdinal == static_cast<int>(ResourceType::Dialog) ||
        typeOrdinal == static_cast<int>(ResourceType::GroupIcon)) {
      Resource resource;
      resource.type = static_cast<ResourceType>(typeOrdinal);
      resource.ordinal = nameOrdinal;
      if (nameOrdinal < 0) resource.name = name;
      resource.data = data + dataAt;
      resource.size = dataSize;
      std::string reason;
      if (resource.type == ResourceType::Dialog &&
          !ReadTemplate(resource.data, resource.size, &resource.dialog, &reason)) {
        Trace(kCall, "%s: dialog %s: %s", fileName,
              nameOrdinal >= 0 ? std::to_string(nameOrdinal).c_str() : name.c_str(),
              reason.c_str());
        return false;
      }
      found.push_back(std::move(resource));
    }
    at = AlignUp(dataAt + dataSize);
  }
  for (Resource& resource : found) resources->push_back(std::move(resource));
  return true;
}

const Resource* FindResource(HMODULE module, ResourceType type, LPCSTR name) {
  if (!name || !IsModule(module)) return nullptr;
  int ordinal = -1;
  if (IS_INTRESOURCE(name)) {
    ordinal = LOWORD(name);
  } else if (name[0] == '#' && name[1] != 0 &&
             std::strspn(name + 1, "0123456789") == std::strlen(name + 1)) {
    ordinal = std::atoi(name + 1);  // "#101" names resource 101, as on Windows
  }
  for (const Resource& r : Table()) {
    if (r.type != type) continue;
    if (ordinal >= 0 ? r.ordinal == ordinal
                     : (r.ordinal < 0 && strcasecmp(r.name.c_str(), name) == 0))
      return &r;
  }
  return nullptr;
}

const void* FindModuleIcon(HMODULE module, LPCSTR name) {
  return FindResource(module, ResourceType::GroupIcon, name);
}

}  // namespace layer
