// GPathName: construction, normalising, the text queries and producers, and
// the Windows and HFS conversions.
#include "GPathName.h"

#include "ConvertOSErr.h"
#include "GArray.h"
#include "GEncoding.h"
#include "GException.h"
#include "GFileSystemPrivate.h"
#include "GFrameworkMessageIds.h"

namespace {

// A constant text held in UTF-16, so that comparisons with the UTF-16 pieces
// of a split compare bytes without converting.
GString UnicodeConstant(const char* text) {
  // Each constant below is built on the first call of its accessor and then shared; converting it
  // once spares a conversion in every comparison with split pieces.
  GString s(text);
  s.MakeUnicode();
  return s;
}

const GString& Slash() {
  static const GString s = UnicodeConstant("/");
  return s;
}
const GString& Dot() {
  static const GString s = UnicodeConstant(".");
  return s;
}
const GString& DotDot() {
  static const GString s = UnicodeConstant("..");
  return s;
}
const GString& Colon() {
  static const GString s = UnicodeConstant(":");
  return s;
}
const GString& Volumes() {
  static const GString s = UnicodeConstant("Volumes");
  return s;
}
const GString& VolumesPrefix() {
  static const GString s = UnicodeConstant("/Volumes/");
  return s;
}

// The UTF-16 units of s, which is converted in place.
const uint16_t* UnitsOf(GString& s, int* count) {
  // The conversion changes s itself and the returned pointer reads its buffer, so the pointer
  // stays valid only while s is unchanged; count is the byte length halved.
  s.MakeUnicode();
  const GBuffer& bytes = s.GetBuffer();
  *count = bytes.GetLength() / 2;
  return reinterpret_cast<const uint16_t*>(bytes.GetData());
}

int UnitCount(GString& s) {
  int count = 0;
  UnitsOf(s, &count);
  return count;
}

// Refuses (40004) a text that cannot name an item exactly.
void CheckExactText(const GString& text) {
  if (!file_system_internal::IsExactText(text))
    ConvertOSErr(kBdNamErr);
}

bool EndsWithSlash(GString& s) {
  int n = 0;
  const uint16_t* u = UnitsOf(s, &n);
  return n > 0 && u[n - 1] == '/';
}

}  // namespace

// ---------------------------------------------------------------------------
// Text queries of the platform class

GPathName& PMachOPathNameImp::Self() {
  return static_cast<GPathName&>(*this);
}

const GPathName& PMachOPathNameImp::Self() const {
  return static_cast<const GPathName&>(*this);
}

bool PMachOPathNameImp::Compare(const GPathName& other) const {
  return GString::EqualsIgnoreCase(Self().path_, other.path_);
}

int PMachOPathNameImp::GetLeafIndex() const {
  // Scans back from the end: "/a/b" gives 3, "/a" gives 1, "a" gives 0, and "/" or "a/" give -1.
  int n = 0;
  const uint16_t* u = Self().Units(&n);
  if (n == 0 || u[n - 1] == '/')
    return -1;
  for (int i = n - 1; i >= 0; --i) {
    if (u[i] == '/')
      return i + 1;
  }
  return 0;
}

bool PMachOPathNameImp::IsRelative() const {
  int n = 0;
  const uint16_t* u = Self().Units(&n);
  return n == 0 || u[0] != '/';
}

bool PMachOPathNameImp::IsAbsolute() const {
  return !IsRelative();
}

int PMachOPathNameImp::GetVolumePrefixLength() const {
  return 0;
}

void PMachOPathNameImp::ToPlatformPathText(const GString& in, GString& out) const {
  Self().ToPlatformPath(in, out);
}

void PMachOPathNameImp::FromPlatformPathText(const GString& in, GString& out) const {
  Self().FromPlatformPath(in, out);
}

// ---------------------------------------------------------------------------
// GPathName

GPathName::GPathName() = default;

GPathName::GPathName(const GString& text) {
  CheckExactText(text);
  DropCachedFSRef();
  AssignPath(text);
  Normalize();
}

GPathName::GPathName(const char* text) : GPathName(GString(text)) {}

GPathName::GPathName(const GPathName& other) : PMachOPathNameImp(), path_(other.path_) {}

GPathName::~GPathName() = default;

GPathName& GPathName::operator=(const GPathName& other) {
  if (this != &other)
    path_ = other.path_;
  // Runs even on self-assignment, so assigning a path to itself still empties its cache.
  DropCachedFSRef();
  return *this;
}

const GString& GPathName::GetPath() const {
  return path_;
}

void GPathName::AssignPath(const GString& text) {
  path_ = text;
}

void GPathName::SetPath(const GString& text) {
  // The check comes before the cache or the text is touched, so a refused text throws with the
  // path as it was.
  CheckExactText(text);
  DropCachedFSRef();
  AssignPath(text);
  Normalize();
}

void GPathName::ToPlatformPath(const GString& in, GString& out) const {
  ToPOSIXPath(in, out);
}

void GPathName::FromPlatformPath(const GString& in, GString& out) const {
  FromPOSIXPath(in, out);
}

const GString& GPathName::GetPathText() const {
  return path_;
}

void GPathName::ToPOSIXPath(const GString& in, GString& out) const {
  out = in;
}

void GPathName::FromPOSIXPath(const GString& in, GString& out) const {
  out = in;
}

GString GPathName::NormalizePath(const GString& text) const {
  // Normalises through a temporary path, so a text that is no exact text throws 40004 here too.
  return GPathName(text).path_;
}

void GPathName::Clear() {
  path_.Clear();
  DropCachedFSRef();
}

bool GPathName::IsEmpty() const {
  return path_.IsEmpty();
}

void GPathName::CheckValid() const {
  if (IsRelative())
    throw GSimpleException(kMsgInvalidPath);
}

const uint16_t* GPathName::Units(int* count) const {
  return UnitsOf(path_, count);
}

void GPathName::Normalize() {
  if (path_.IsEmpty())
    return;
  const bool absolute = IsAbsolute();
  GArray<GString> pieces;
  // Empty pieces are kept: a leading one marks an absolute text, inner ones come from doubled
  // slashes. Trace "a/./b/../c": [a . b .. c] loses ".", then "b" with its "..", giving "a/c".
  GString::Split(path_, Slash(), pieces, true);
  int i = 0;
  while (i < pieces.GetCount()) {
    if (pieces[i] == Dot()) {
      pieces.RemoveAt(i);
    } else if (i > 0 && pieces[i] == DotDot() && !pieces[i - 1].IsEmpty() &&
               pieces[i - 1] != DotDot()) {
      pieces.RemoveAt(i);
      pieces.RemoveAt(i - 1);
      // Stepping back lets a following ".." meet the piece before the removed pair: "a/b/../../c"
      // becomes [a .. c] at index 1, then [c].
      --i;
    } else {
      ++i;
    }
  }
  // A relative text stays relative: pieces emptied in front of a doubled
  // slash (".//a", "a/..//b") must not leave it beginning with '/'.
  while (!absolute && pieces.GetCount() > 0 && pieces[0].IsEmpty())
    pieces.RemoveAt(0);
  // Every trailing slash goes (the root's stays), so that a normalised text
  // normalises to itself.
  for (int count = pieces.GetCount();
       count >= 2 && pieces[count - 1].IsEmpty() && !(count == 2 && pieces[0].IsEmpty());
       count = pieces.GetCount()) {
    // "/a/" splits to ["" a ""] and loses its last piece; "/" splits to ["" ""] and is kept by the
    // count-2 test.
    pieces.RemoveAt(count - 1);
  }
  // "/." leaves only the leading empty piece, which would join to an empty text, so the root is
  // written directly.
  if (absolute && pieces.GetCount() == 1 && pieces[0].IsEmpty()) {
    path_ = Slash();
    return;
  }
  GString joined;
  GString::Join(pieces, Slash(), joined);
  path_ = joined;
}

// n is usually a leaf index: for "/a/b" (3) the result is "/a", for "/a" (1) the root, for "a/b"
// (2) "a", and for "a" (0) the empty path. SetPath renormalises each prefix.
GPathName GPathName::GetPrefix(int n) const {
  GPathName result;
  if (n == -1) {
    result.SetPath(path_);
  } else if (n == 1) {
    result.SetPath(path_.Mid(0, 1));
  } else if (n >= 2) {
    const int rootLength = IsAbsolute() ? GetVolumePrefixLength() + 1 : 0;
    result.SetPath(path_.Mid(0, n == rootLength ? n : n - 1));
  }
  return result;
}

GPathName GPathName::GetParent() const {
  // Leaf index -1 selects the whole path in GetPrefix, which is why "/" and "" return themselves.
  return GetPrefix(GetLeafIndex());
}

GString GPathName::GetLeafName() const {
  GString leaf;
  const int k = GetLeafIndex();
  if (k == -1)
    return leaf;
  // Mid with -1 takes the rest of the text from k; that piece is then put in native form.
  ToPlatformPath(path_.Mid(k, -1), leaf);
  return leaf;
}

GString GPathName::GetExtension() const {
  GString leaf = GetLeafName();
  const int n = UnitCount(leaf);
  if (n == 0)
    return GString();
  const int d = leaf.ReverseFindChar('.', n - 1);
  // "a.txt" has d 1 of n 5 and gives "txt"; ".profile" (d 0) and "a." (d at the last unit) give an
  // empty text.
  if (d > 0 && d < n - 1)
    return leaf.Mid(d + 1, -1);
  return GString();
}

GString GPathName::GetLeafNameWithoutExtension() const {
  GString leaf = GetLeafName();
  const int n = UnitCount(leaf);
  if (n == 0)
    return leaf;
  const int d = leaf.ReverseFindChar('.', n - 1);
  // "a.b.c" gives "a.b"; ".profile" stays whole because d is 0.
  return d > 0 ? leaf.Mid(0, d) : leaf;
}

GPathName GPathName::operator+(const GPathName& relative) const {
  GPathName result(*this);
  result.Append(relative);
  return result;
}

GString GPathName::GetPlatformPath() const {
  GString out;
  ToPlatformPath(path_, out);
  return out;
}

GString GPathName::GetHFSPath() const {
  GString out;
  ToHFSPath(path_, out);
  return out;
}

void GPathName::SetPlatformPath(const GString& native) {
  GString text;
  FromPlatformPath(native, text);
  SetPath(text);
}

void GPathName::AppendText(const GString& segment) {
  if (segment.IsEmpty())
    return;
  CheckExactText(segment);
  if (path_.IsEmpty()) {
    SetPath(segment);
    return;
  }
  GString text(path_);
  // A slash is added only when missing, so the root "/" plus "b" gives "/b"; "//b" would survive
  // normalising as it is.
  if (!EndsWithSlash(text))
    text.Append(Slash());
  text.Append(segment);
  // SetPath renormalises the joined text, so a segment can climb: "/a" with "../b" becomes
  // "/a/../b" and then "/b".
  SetPath(text);
}

GPathName& GPathName::Append(const GPathName& relative) {
  if (!relative.IsRelative())
    throw GSimpleException(kMsgPathNotRelative);
  AppendText(relative.path_);
  return *this;
}

void GPathName::SetLeafName(const GString& name) {
  GString native;
  FromPlatformPath(name, native);
  // The converted name is checked before the old leaf is removed, so a refusal leaves the path
  // whole.
  CheckExactText(native);
  const int k = GetLeafIndex();
  if (k != -1) {
    // For k of 2 or more the '/' before the leaf goes with it ("/a/b" becomes "/a"); for k 1 the
    // root stays ("/x" becomes "/"); for k 0 the whole text goes.
    const int from = k >= 2 ? k - 1 : k;
    path_.Remove(from, UnitCount(path_) - from);
  }
  if (path_.IsEmpty()) {
    DropCachedFSRef();
    // An empty path takes the name as it is, without normalising.
    AssignPath(native);
  } else {
    AppendText(native);
  }
}

void GPathName::SetExtension(const GString& extension) {
  CheckExactText(extension);
  GString leaf = GetLeafName();
  const int n = UnitCount(leaf);
  if (n == 0)
    return;
  const int d = leaf.ReverseFindChar('.', n - 1);
  GString newLeaf;
  // "a." keeps its trailing dot and gains the extension; "a.b" becomes "a" plus "." and the
  // extension; ".profile" keeps its whole name, so "txt" gives ".profile.txt".
  if (d > 0 && d == n - 1) {
    newLeaf = leaf;
  } else {
    newLeaf = d > 0 ? leaf.Mid(0, d) : leaf;
    newLeaf.Append(Dot());
  }
  newLeaf.Append(extension);
  SetLeafName(newLeaf);
}

void GPathName::ToWindowsPath(const GString& in, GString& out) const {
  if (in.IsEmpty()) {
    out = Dot();
    return;
  }
  out = in;
  out.ReplaceChar(0, '/', '\\');
}

void GPathName::FromWindowsPath(const GString& in, GString& out) const {
  out = in;
  int n = 0;
  const uint16_t* u = UnitsOf(out, &n);
  auto at = [&](int i, const char* text) {
    for (int j = 0; text[j] != '\0'; ++j) {
      if (i + j >= n || u[i + j] != static_cast<uint16_t>(text[j]))
        return false;
    }
    return true;
  };
  // "\\?\UNC\srv\x" loses its first 7 units and keeps one '\', giving "/srv/x" after the
  // replacement; "\\?\C:\x" loses 4 and gives "C:/x".
  if (at(0, "\\\\?\\"))
    out.Remove(0, at(4, "UNC\\") ? 7 : 4);
  out.ReplaceChar(0, '\\', '/');
}

void GPathName::ToHFSPath(const GString& in, GString& out) const {
  out.Clear();
  if (in.IsEmpty())
    return;
  GArray<GString> pieces;
  GString::Split(in, Slash(), pieces, true);
  // "/Volumes/Data/x" splits to ["" Volumes Data x]; the first three pieces become the volume's
  // HFS name from GetHFSName, so the result is that name, ':' and "x".
  int start = 0;
  if (pieces[0].IsEmpty() && pieces.GetCount() > 1) {
    GString root = Slash();
    if (pieces.GetCount() > 2 && pieces[1] == Volumes()) {
      root = VolumesPrefix() + pieces[2];
      pieces.RemoveAt(2);
      pieces.RemoveAt(1);
    }
    pieces[0] = GetHFSName(root);
    // A bare volume root such as "/" gains an empty piece so the joined result ends in ':' after
    // the volume name.
    if (pieces.GetCount() == 1)
      pieces.InsertAt(1, GString());
    start = 1;
  } else if (pieces.GetCount() >= 2 || pieces[0] == DotDot()) {
    // Several pieces, or a lone "..", get a leading empty piece so the HFS text starts with ':' as
    // a relative one: "a/b" gives ":a:b"; a lone name stays bare.
    pieces.InsertAt(0, GString());
  }
  if (pieces[pieces.GetCount() - 1] == DotDot())
    pieces.InsertAt(pieces.GetCount(), GString());
  for (int i = start; i < pieces.GetCount(); ++i) {
    if (pieces[i] == DotDot()) {
      pieces[i].Clear();
    } else {
      // A ':' inside a POSIX name is written as '/', since ':' separates HFS pieces.
      pieces[i].ReplaceChar(0, ':', '/');
    }
  }
  GString::Join(pieces, Colon(), out);
}

void GPathName::FromHFSPath(const GString& in, GString& out) const {
  out.Clear();
  if (in.IsEmpty())
    return;
  GArray<GString> pieces;
  GString::Split(in, Colon(), pieces, true);
  GString mountPath;
  // "Data:x" has a volume name first, replaced by its mount path; ":a:b" starts empty and stays
  // relative as "a/b"; a lone "a" is taken as a relative name.
  if (pieces[0].IsEmpty()) {
    pieces.RemoveAt(0);
  } else if (pieces.GetCount() >= 2) {
    mountPath = GetVolumeMountPath(pieces[0]);
    pieces.RemoveAt(0);
  }
  if (pieces.GetCount() > 0 && pieces[pieces.GetCount() - 1].IsEmpty()) {
    // A trailing ':' leaves an empty last piece, dropped before the remaining empty pieces become
    // ".."; "::" thus gives "..".
    pieces.RemoveAt(pieces.GetCount() - 1);
  }
  for (int i = 0; i < pieces.GetCount(); ++i) {
    if (pieces[i].IsEmpty()) {
      pieces[i] = DotDot();
    } else {
      pieces[i].ReplaceChar(0, '/', ':');
    }
  }
  GString joined;
  GString::Join(pieces, Slash(), joined);
  if (mountPath.IsEmpty()) {
    out = joined;
    return;
  }
  out = mountPath;
  if (!EndsWithSlash(out))
    out.Append(Slash());
  out.Append(joined);
}
