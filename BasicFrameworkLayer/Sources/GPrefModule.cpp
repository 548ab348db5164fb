// The in-memory side of the preference modules: sections, change brackets
// and the memory module.
#include "GPrefModule.h"

#include <memory>

#include "GArray.h"
#include "GEncoding.h"

namespace {

// Inserts or assigns section/key -> value, creating an empty section first.
void Store(GPrefSections& sections,
           const GBuffer& section,
           const GBuffer& key,
           const GString& value) {
  // The section is looked up again after inserting the empty one, so keys points at the entry held
  // inside sections, which the value is then stored into.
  GPrefSection* keys = sections.FindValue(section);
  if (keys == nullptr) {
    sections.Insert(section, GPrefSection());
    keys = sections.FindValue(section);
  }
  keys->Insert(key, value);
}

}  // namespace

GPrefModule::GPrefModule(GEncoding* encoding) : encoding_(encoding) {
  if (encoding_ != nullptr)
    encoding_->AddRef();
}

GPrefModule::~GPrefModule() {
  // A module destroyed with a bracket still open frees its snapshot without rolling anything back.
  delete snapshot_;
  if (encoding_ != nullptr)
    encoding_->Release();
}

GString GPrefModule::GetValue(const GBuffer& section, const GBuffer& key) const {
  const GPrefSection* keys = sections_.FindValue(section);
  if (keys == nullptr)
    return GString::Empty;
  const GString* value = keys->FindValue(key);
  return value != nullptr ? *value : GString::Empty;
}

void GPrefModule::SetValue(const GBuffer& section, const GBuffer& key, const GString& value) {
  // The flag is raised before storing, so a Store that throws GMemoryException partway still
  // leaves the module dirty over a table that may have changed.
  dirty_ = true;
  Store(sections_, section, key, value);
}

bool GPrefModule::HasValue(const GBuffer& section, const GBuffer& key) const {
  const GPrefSection* keys = sections_.FindValue(section);
  return keys != nullptr && keys->FindValue(key) != nullptr;
}

void GPrefModule::Flush() {
  Save();
}

void GPrefModule::Reload() {
  Load();
}

void GPrefModule::BeginChange() {
  // Only the outermost BeginChange takes a snapshot: Begin, Begin gives depth 2 and one snapshot.
  if (changeDepth_++ != 0)
    return;
  snapshot_ = new GPrefSections(sections_);
  savedDirty_ = dirty_;
  // Reset at each outermost opening, so a keep asked for in an earlier bracket does not carry into
  // this one.
  keepChanges_ = false;
}

bool GPrefModule::IsDirty() const {
  return dirty_;
}

void GPrefModule::SetDirty(bool dirty) {
  dirty_ = dirty;
}

void GPrefModule::EndChange(bool keep) {
  // Without an open bracket there is nothing to close; letting the depth go
  // negative would make the next bracket skip its snapshot.
  if (changeDepth_ <= 0)
    return;
  // Sticky across the nesting: Begin, Begin, End(true), End(false) leaves keepChanges_ true, so
  // the changes are kept.
  keepChanges_ = keepChanges_ || keep;
  if (--changeDepth_ != 0)
    return;
  // snapshot_ is cleared before the restore and the copy is owned here, so a restore that throws
  // still frees the snapshot and leaves no pointer to freed memory.
  std::unique_ptr<GPrefSections> snapshot(snapshot_);
  snapshot_ = nullptr;
  if (!keepChanges_) {
    sections_ = *snapshot;
    dirty_ = savedDirty_;
  }
}

// Writes both the live table and the snapshot; savedDirty_ is raised too, so a roll-back still
// leaves the module dirty with this value in it.
void GPrefModule::SetValueNoUndo(const GBuffer& section, const GBuffer& key, const GString& value) {
  dirty_ = true;
  Store(sections_, section, key, value);
  if (snapshot_ != nullptr) {
    savedDirty_ = true;
    Store(*snapshot_, section, key, value);
  }
}

void GPrefModule::RemoveSection(const GBuffer& section) {
  dirty_ = true;
  sections_.Remove(section);
}

// The new encoding gets its reference before the old one is released, so passing the current
// encoding again never drops it to zero in between.
void GPrefModule::SetEncoding(GEncoding* encoding) {
  if (encoding != nullptr)
    encoding->AddRef();
  if (encoding_ != nullptr)
    encoding_->Release();
  encoding_ = encoding;
}

void GPrefModule::GetSectionNames(GArray<GBuffer>& names) const {
  // Each name is appended at the end of names, after whatever it already held.
  sections_.ForEach(
      [&](const GBuffer& name, const GPrefSection&) { names.InsertAt(names.GetCount(), name); });
}

void GPrefModule::GetKeyNames(const GBuffer& section, GArray<GBuffer>& keys) const {
  const GPrefSection* found = sections_.FindValue(section);
  if (found == nullptr)
    return;
  found->ForEach([&](const GBuffer& key, const GString&) { keys.InsertAt(keys.GetCount(), key); });
}

void GPrefModule::GetSection(const GBuffer& section, GPrefSection& out) const {
  // Cleared first, so an absent section leaves out empty rather than holding its old keys.
  out.Clear();
  const GPrefSection* found = sections_.FindValue(section);
  if (found == nullptr)
    return;
  found->ForEach([&](const GBuffer& key, const GString& value) { out.Insert(key, value); });
}

void GPrefModule::RemoveKey(const GBuffer& section, const GBuffer& key) {
  dirty_ = true;
  GPrefSection* found = sections_.FindValue(section);
  if (found != nullptr)
    found->Remove(key);
}

void GPrefModule::Merge(const GPrefModule& other) {
  // Merging a module into itself only reassigns stored keys, so the walk
  // never sees the table grow.
  other.sections_.ForEach([&](const GBuffer& section, const GPrefSection& keys) {
    // Goes through the virtual SetValue, so a subclass override applies and the module becomes
    // dirty whenever other holds at least one key.
    keys.ForEach([&](const GBuffer& key, const GString& value) { SetValue(section, key, value); });
  });
}

GPrefMemoryModule::GPrefMemoryModule() : GPrefModule(nullptr) {
  // stored_ is still empty here, so the module starts with no sections.
  Sections() = stored_;
}

GPrefMemoryModule::~GPrefMemoryModule() = default;

void GPrefMemoryModule::Load() {
  // Uses the non-virtual setter, so a subclass override of SetDirty is not called while loading.
  SetDirtyFlag(false);
  Sections() = stored_;
}

void GPrefMemoryModule::Save() {
  // A clean module leaves stored_ untouched.
  if (!IsDirty())
    return;
  stored_ = GetSections();
  SetDirtyFlag(false);
}
