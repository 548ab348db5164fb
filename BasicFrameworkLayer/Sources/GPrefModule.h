// Preference modules: named sections of key -> text values with a dirty flag
// and nested change brackets; the abstract settings interface above them and
// the module kept in memory only.
#pragma once

#include "GBuffer.h"
#include "GHashTable.h"
#include "GString.h"

class GEncoding;
class GOutStream;
template <class T>
class GArray;

// One section: key bytes -> value.
using GPrefSection = GHashTable<GBuffer, GString>;
// All sections of a module: section name bytes -> section.
using GPrefSections = GHashTable<GBuffer, GPrefSection>;

// The read/write face of a store of settings. Section names and keys are
// byte strings (ASCII text by convention).
class GSettingsInterface {
 public:
  virtual ~GSettingsInterface() {}

  // A copy of the stored value; the empty text when absent.
  virtual GString GetValue(const GBuffer& section, const GBuffer& key) const = 0;
  virtual void SetValue(const GBuffer& section, const GBuffer& key, const GString& value) = 0;
  // True when the section holds the key (an empty value counts).
  virtual bool HasValue(const GBuffer& section, const GBuffer& key) const = 0;

 protected:
  GSettingsInterface() = default;
  GSettingsInterface(const GSettingsInterface&) = default;
  GSettingsInterface& operator=(const GSettingsInterface&) = default;
};

// A settings store over a two-level hash table. Loading and saving belong to
// the subclasses. Not synchronised: one thread at a time (callers that share
// a module serialise their calls). Allocation failures throw
// GMemoryException and leave the table as far as it got.
class GPrefModule : public GSettingsInterface {
 public:
  // Empty, clean, no bracket open. Holds a reference to encoding (may be
  // null): the encoding a file module writes in.
  explicit GPrefModule(GEncoding* encoding);
  // Never saves. Releases the encoding.
  ~GPrefModule() override;

  GPrefModule(const GPrefModule&) = delete;
  GPrefModule& operator=(const GPrefModule&) = delete;

  // A copy, so it stays valid whatever the module does next; the empty text
  // when the section or the key is absent.
  GString GetValue(const GBuffer& section, const GBuffer& key) const override;
  // Stores the value (creating the section) and marks the module dirty, also
  // when the value is the one already stored.
  void SetValue(const GBuffer& section, const GBuffer& key, const GString& value) override;
  bool HasValue(const GBuffer& section, const GBuffer& key) const override;

  // Save(); Load().
  virtual void Flush();
  virtual void Reload();

  // Change brackets nest. The outermost BeginChange takes a snapshot of the
  // sections; when the outermost bracket closes, the changes are rolled back
  // (sections and dirty flag as they were at its opening) unless some
  // EndChange inside it asked to keep them. An EndChange without an open
  // bracket does nothing.
  virtual void BeginChange();
  virtual bool IsDirty() const;
  virtual void SetDirty(bool dirty);
  virtual void EndChange(bool keep);

  // SetValue whose value also survives the roll-back of an open bracket.
  virtual void SetValueNoUndo(const GBuffer& section, const GBuffer& key, const GString& value);
  // Marks dirty (also when absent) and removes the section with its keys.
  virtual void RemoveSection(const GBuffer& section);
  // Holds a reference to encoding (may be null) instead of the old one.
  virtual void SetEncoding(GEncoding* encoding);
  // Appends every section name, in table slot order; names is not cleared.
  virtual void GetSectionNames(GArray<GBuffer>& names) const;
  // Appends every key of the section in slot order (nothing when absent).
  virtual void GetKeyNames(const GBuffer& section, GArray<GBuffer>& keys) const;
  // out becomes a copy of the section (empty when absent).
  virtual void GetSection(const GBuffer& section, GPrefSection& out) const;
  // Marks dirty (also when absent) and removes the key.
  virtual void RemoveKey(const GBuffer& section, const GBuffer& key);
  // SetValue of every key of every section of other, in slot order.
  virtual void Merge(const GPrefModule& other);

  // Replaces the sections by the stored state and leaves the module clean.
  virtual void Load() = 0;
  // Stores the sections when dirty and leaves the module clean.
  virtual void Save() = 0;

  // Writes the whole module as a preference file, through a text writer in
  // encoding over stream (which stays the caller's): the begin line, every
  // section holding at least one key in slot order, the end line. Write
  // failures of the stream pass on.
  void WriteToStream(GOutStream& stream, GEncoding* encoding) const;

  // The encoding given at construction or by SetEncoding (no reference).
  GEncoding* GetEncoding() const { return encoding_; }
  // The live sections.
  const GPrefSections& GetSections() const { return sections_; }

 protected:
  GPrefSections& Sections() { return sections_; }
  // Writes the dirty flag without going through the virtual setter.
  void SetDirtyFlag(bool dirty) { dirty_ = dirty; }

 private:
  // Change depth; 0 when no bracket is open.
  int changeDepth_ = 0;
  // Sticky: some EndChange inside the outermost bracket asked to keep.
  bool keepChanges_ = false;
  GPrefSections sections_;
  // The sections at the opening of the outermost bracket; null when closed.
  GPrefSections* snapshot_ = nullptr;
  bool dirty_ = false;
  // The dirty flag at the opening of the outermost bracket.
  bool savedDirty_ = false;
  GEncoding* encoding_ = nullptr;
};

// A module whose stored state is a second table in memory: Save copies the
// live sections there, Load copies them back. Touches no file.
class GPrefMemoryModule : public GPrefModule {
 public:
  // Empty, clean, without encoding.
  GPrefMemoryModule();
  ~GPrefMemoryModule() override;

  void Load() override;
  void Save() override;

 private:
  GPrefSections stored_;
};
