// GFileType: the process-wide registry of file types, each tying a name,
// an extension and the creator and type codes together.
#pragma once

#include <cstdint>

#include "GBuffer.h"
#include "GString.h"

// One file type. Records live in the registry, which owns them and keeps
// them at their addresses until ClearFileTypeRegistry; callers that keep a
// type longer take a copy.
class GFileType {
 public:
  // A built-in type: the name is the registered text of id; no description.
  GFileType(int32_t id,
            const GString& extension,
            const char* creator,
            const char* type,
            int32_t number);
  // A type met at run time by its extension: creator "????", type "TEXT",
  // the platform's description of the extension.
  explicit GFileType(const GString& extension);
  // A type met at run time by its codes: the platform's description of them.
  GFileType(const GBuffer& creator, const GBuffer& type, const GString& extension);
  GFileType(const GFileType& other) = default;
  GFileType& operator=(const GFileType& other) = default;

  // The first registered type whose extension equals extension ignoring
  // case; an unknown extension is registered as a new type. Never null.
  static GFileType* FindByExtension(const GString& extension);
  // The first type with exactly these codes, else the first matching them
  // with "????" as a wildcard on either side (never a type whose codes are
  // both "????"), else a new registered type. Never null.
  static GFileType* FindByCreatorType(const GBuffer& creator,
                                      const GBuffer& type,
                                      const GString& extension);
  // As above with the codes as 32-bit values, the first byte most
  // significant.
  static GFileType* FindByCreatorType(uint32_t creator, uint32_t type, const GString& extension);

  const GString& GetExtension() const { return extension; }
  // The 4 code bytes as a 32-bit value, the first byte most significant.
  uint32_t GetTypeCode() const;
  uint32_t GetCreatorCode() const;

  // The registry's records in registration order (copies), for tests.
  static int GetRegistryCountForTesting();
  static GFileType GetRegisteredForTesting(int index);

  int32_t id;           // message id of the name; -1 for types met at run time
  GString description;  // the platform's kind text (types met at run time)
  GString extension;    // without the dot
  GBuffer creator;      // 4 bytes; "????" for any
  GBuffer type;         // 4 bytes; "????" for any
  int32_t number;       // serial number of a built-in type, else 0
};

// The platform's descriptions of file kinds.
class GFileTypeImp {
 public:
  virtual ~GFileTypeImp();
  // out becomes the kind of files with the extension; false when unknown.
  virtual bool GetKindForExtension(const GString& extension, GString& out) = 0;
  // out becomes the kind of files with the codes; false when unknown.
  virtual bool GetKindForCreatorType(uint32_t creator, uint32_t type, GString& out) = 0;
};

// The platform's implementation: this system keeps no database of kinds,
// so every request answers false with an empty text.
class PMacFileTypeImp : public GFileTypeImp {
 public:
  ~PMacFileTypeImp() override;
  bool GetKindForExtension(const GString& extension, GString& out) override;
  bool GetKindForCreatorType(uint32_t creator, uint32_t type, GString& out) override;
};

// Registers the names of the built-in types (a string table, "enUS") and
// appends the 32 built-in records. Framework start.
void RegisterBuiltInFileTypes();
// Deletes every record, last first. Framework stop.
void ClearFileTypeRegistry();
// Deletes the installed platform implementation and installs imp (may be
// null). Platform start and stop.
void SetFileTypeImp(GFileTypeImp* imp);
