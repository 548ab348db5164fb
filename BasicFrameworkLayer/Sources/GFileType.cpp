// GFileType: the registry of file types, the built-in types and their names.
#include "GFileType.h"

#include <iterator>

#include "GArray.h"
#include "GMutex.h"
#include "GStringTable.h"

namespace {

// One row of the built-in table, handed unchanged to the first GFileType constructor by
// RegisterBuiltInFileTypes; creator and type are four-character literals that become the record's
// code buffers.
struct BuiltInType {
  int32_t id;
  const char* extension;
  const char* creator;
  const char* type;
  int32_t number;
};

// In registration order: the searches return the first match.
constexpr BuiltInType kBuiltInTypes[] = {
    {7000, "pdf", "CARO", "PDF ", 1},   {7001, "fnwf", "FNVK", "FNWF", 2},
    {7002, "fnhf", "FNVK", "FNHF", 3},  {7003, "fnjt", "FNVK", "FNJT", 4},
    {7004, "fnpf", "FNVK", "FNPF", 5},  {7005, "icc", "sync", "prof", 6},
    {7005, "icm", "sync", "prof", 7},   {7005, "pf", "KCMM", "prof", 8},
    {7006, "tmp", "????", "TEXT", 9},   {7010, "joboptions", "DSTL", "JOpt", 12},
    {7007, "txt", "????", "TEXT", 14},  {7008, "ps", "LMAN", "TEXT", 15},
    {7009, "qpo", "LMAN", "XQPO", 16},  {7011, "qpj", "XPR3", "XQPJ", 17},
    {7012, "pdfs", "LMAN", "TEXT", 18}, {7013, "prst", "LMAN", "TEXT", 19},
    {7014, "cvcs", "CRVN", "CVCS", 20}, {7015, "ppd", "ALD5", "TEXT", 21},
    {7016, "exe", "????", "APPL", 10},  {7017, "cvpi", "CRVN", "CVPI", 13},
    {7018, "cvfm", "CRVN", "CVFM", 22}, {7019, "printsettings", "????", "????", 23},
    {7020, "fnss", "FNVK", "FNSS", 24}, {7022, "fnla", "FNVK", "FNLA", 25},
    {7023, "xml", "????", "????", 26},  {7024, "xml", "XPR3", "XML ", 27},
    {7025, "xml", "XPR3", "XML ", 28},  {7026, "fnil", "FNVK", "FNIL", 29},
    {7027, "fnqe", "FNVK", "FNQE", 30}, {7028, "fnop", "FNVK", "FNOP", 31},
    {7029, "fnsq", "FNVK", "FNSQ", 32}, {7228, "lng", "CRVN", "CLNG", 33},
};

// The names of the built-in types and of the document formats the
// framework tells apart.
constexpr GStringTableEntry kTypeNames[] = {
    {7000, "PDF Files"},
    {7001, "FullNorvik Workflow"},
    {7002, "FullNorvik Hot Folder Settings"},
    {7003, "FullNorvik Job Ticket"},
    {7004, "FullNorvik Preflight Profile"},
    {7005, "ICC Profile"},
    {7006, "Temporary File"},
    {7007, "Text Document"},
    {7008, "PostScript Document"},
    {7009, "QuarkXPress PDF Export Options"},
    {7010, "Adobe PDF Settings"},
    {7011, "QuarkXPress Print Styles"},
    {7012, "InDesign PDF Styles"},
    {7013, "InDesign Printer Styles"},
    {7014, "Corvane Color Settings"},
    {7015, "PostScript Printer Definition"},
    {7016, "Executable Files"},
    {7017, "Corvane Plug-in"},
    {7018, "Corvane Font Map"},
    {7019, "Adobe Print Settings"},
    {7020, "FullNorvik Server Settings"},
    {7022, "FullNorvik Log Archive"},
    {7023, "XML File"},
    {7024, "QuarkXPress PDF Output Style"},
    {7025, "QuarkXPress PS Output Style"},
    {7026, "FullNorvik Imposition Layout"},
    {7027, "FullNorvik Queue Export"},
    {7028, "FullNorvik Output Profile"},
    {7029, "FullNorvik Sequence"},
    {7200, "Undefined"},
    {7201, "Not Implemented"},
    {7202, "Empty"},
    {7203, "Portable Document Format (PDF)"},
    {7204, "PostScript"},
    {7205, "Extended PostScript"},
    {7206, "JPG"},
    {7207, "GIF"},
    {7208, "TIFF"},
    {7209, "Bitmap"},
    {7210, "CMap"},
    {7211, "MMType1"},
    {7212, "WinType1"},
    {7213, "PS Type1"},
    {7214, "OpenType CFF"},
    {7215, "TrueType"},
    {7216, "OpenType CFF TrueType"},
    {7217, "TrueType Collection"},
    {7218, "Type1 Mac SFNT"},
    {7219, "TrueType Mac"},
    {7220, "Mac Resource Fork"},
    {7221, "ICC Profile"},
    {7222, "FontMetrics"},
    {7228, "Corvane Language Strings"},
};

// Lookups may append, and the watchdog's threads may look types up: the
// registry takes its lock for every access.
struct Registry {
  // Every function here that reads or changes the registry takes this lock; Register expects its
  // caller to hold it already.
  GMutex mutex;
  // Owned records in registration order; every search scans from index 0, so the earliest
  // registered match wins, and ClearFileTypeRegistry deletes them.
  GArray<GFileType*> types;
  // Owned platform implementation; while it is null, types made at run time keep an empty
  // description.
  GFileTypeImp* imp = nullptr;
};

// A function-local static, so the registry is built on first use whatever order the program's
// static objects are initialised in.
Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

const GBuffer& Wildcard() {
  static const GBuffer wildcard("????");
  return wildcard;
}

// Splits the code with its most significant byte first: 0x01020304 gives the bytes 01, 02, 03, 04.
GBuffer CodeBytes(uint32_t code) {
  const char bytes[4] = {static_cast<char>(code >> 24), static_cast<char>(code >> 16),
                         static_cast<char>(code >> 8), static_cast<char>(code)};
  return GBuffer(bytes, 4);
}

// Inverse of CodeBytes; a shorter buffer is padded with zero low bytes and bytes past the fourth
// are ignored, so the bytes 01 02 give 0x01020000.
uint32_t CodeValue(const GBuffer& bytes) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    const uint8_t byte = i < bytes.GetLength() ? static_cast<uint8_t>(bytes.GetData()[i]) : 0;
    value = (value << 8) | byte;
  }
  return value;
}

// Appends a record made at run time; the registry lock is held.
GFileType* Register(GFileType* type) {
  // Appending at index GetCount keeps registration order; the registry now owns type.
  TheRegistry().types.InsertAt(TheRegistry().types.GetCount(), type);
  return type;
}

bool Matches(const GBuffer& wanted, const GBuffer& have) {
  return wanted == Wildcard() || have == Wildcard() || wanted == have;
}

}  // namespace

// Makes a built-in record; no lock is taken and no platform lookup is made, so description stays
// empty.
GFileType::GFileType(int32_t idValue,
                     const GString& extensionText,
                     const char* creatorCode,
                     const char* typeCode,
                     int32_t numberValue)
    : id(idValue),
      extension(extensionText),
      creator(creatorCode),
      type(typeCode),
      number(numberValue) {}

// Makes a record met at run time by its extension; description stays empty when no implementation
// is installed or the implementation does not know the extension.
GFileType::GFileType(const GString& extensionText)
    : id(-1), extension(extensionText), creator(Wildcard()), type("TEXT"), number(0) {
  Registry& registry = TheRegistry();
  GMutexLocker lock(registry.mutex);
  if (registry.imp == nullptr || !registry.imp->GetKindForExtension(extension, description)) {
    description.Clear();
  }
}

// Makes a record met at run time by its codes; the codes reach the platform as 32-bit values
// through CodeValue, and description is empty when the lookup fails.
GFileType::GFileType(const GBuffer& creatorCode,
                     const GBuffer& typeCode,
                     const GString& extensionText)
    : id(-1), extension(extensionText), creator(creatorCode), type(typeCode), number(0) {
  Registry& registry = TheRegistry();
  GMutexLocker lock(registry.mutex);
  if (registry.imp == nullptr || !registry.imp->GetKindForCreatorType(
                                     CodeValue(creatorCode), CodeValue(typeCode), description)) {
    description.Clear();
  }
}

// An unknown extension is appended with id -1, so a later call with the same extension, in any
// case, returns that same record.
GFileType* GFileType::FindByExtension(const GString& extension) {
  Registry& registry = TheRegistry();
  GMutexLocker lock(registry.mutex);
  for (int i = 0; i < registry.types.GetCount(); ++i) {
    if (GString::EqualsIgnoreCase(registry.types[i]->extension, extension)) {
      return registry.types[i];
    }
  }
  return Register(new GFileType(extension));
}

GFileType* GFileType::FindByCreatorType(const GBuffer& creator,
                                        const GBuffer& type,
                                        const GString& extension) {
  Registry& registry = TheRegistry();
  GMutexLocker lock(registry.mutex);
  for (int i = 0; i < registry.types.GetCount(); ++i) {
    GFileType* t = registry.types[i];
    if (t->creator == creator && t->type == type)
      return t;
  }
  for (int i = 0; i < registry.types.GetCount(); ++i) {
    GFileType* t = registry.types[i];
    if (t->creator == Wildcard() && t->type == Wildcard())
      continue;
    if (Matches(creator, t->creator) && Matches(type, t->type))
      return t;
  }
  return Register(new GFileType(creator, type, extension));
}

// The extension is used only when no record matches and a new one is registered.
GFileType* GFileType::FindByCreatorType(uint32_t creator, uint32_t type, const GString& extension) {
  return FindByCreatorType(CodeBytes(creator), CodeBytes(type), extension);
}

uint32_t GFileType::GetTypeCode() const {
  return CodeValue(type);
}

uint32_t GFileType::GetCreatorCode() const {
  return CodeValue(creator);
}

// The count is read under the lock, but another thread may append records right after it returns.
int GFileType::GetRegistryCountForTesting() {
  Registry& registry = TheRegistry();
  GMutexLocker lock(registry.mutex);
  return registry.types.GetCount();
}

// Returns a copy taken under the lock; index is not checked here.
GFileType GFileType::GetRegisteredForTesting(int index) {
  Registry& registry = TheRegistry();
  GMutexLocker lock(registry.mutex);
  return *registry.types[index];
}

GFileTypeImp::~GFileTypeImp() = default;

// The names are registered before the lock is taken. The records are then appended in table order,
// so the "icc", "icm" and "pf" records, which share id 7005, keep their order.
void RegisterBuiltInFileTypes() {
  GStringTable::RegisterTable(GBuffer("enUS"), "WinAnsiEncoding", kTypeNames,
                              static_cast<int>(std::size(kTypeNames)), false);
  Registry& registry = TheRegistry();
  GMutexLocker lock(registry.mutex);
  for (const BuiltInType& t : kBuiltInTypes) {
    Register(new GFileType(t.id, GString(t.extension), t.creator, t.type, t.number));
  }
}

// Removes records from the end. Afterwards, any pointer returned by the Find functions no longer
// points to a live record. The registry is then empty, so RegisterBuiltInFileTypes can fill it
// again.
void ClearFileTypeRegistry() {
  Registry& registry = TheRegistry();
  GMutexLocker lock(registry.mutex);
  while (registry.types.GetCount() > 0) {
    const int last = registry.types.GetCount() - 1;
    delete registry.types[last];
    registry.types.RemoveAt(last);
  }
}

// The previous implementation is deleted before imp takes its place. A null imp is allowed and
// leaves run-time types without a description.
void SetFileTypeImp(GFileTypeImp* imp) {
  Registry& registry = TheRegistry();
  GMutexLocker lock(registry.mutex);
  delete registry.imp;
  registry.imp = imp;
}
