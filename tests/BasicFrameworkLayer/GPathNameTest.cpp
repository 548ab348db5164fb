// Tests of GPathName's text rules: normalising, joining, leaf names and
// extensions, and the Windows and HFS forms.
#include "GPathName.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GBuffer.h"
#include "GEncoding.h"
#include "GException.h"
#include "TestExceptions.h"
#include "TestText.h"

namespace {

using test::Utf8;

// Builds a GString by reading the given bytes as UTF-8. Every case table below passes its literals
// through this, so multi-byte sequences reach GPathName as single characters.
GString U(const char* utf8) {
  return GString(utf8, GUTF8Encoding::Get());
}

// Returns the stored path text as a UTF-8 std::string, so EXPECT_EQ can compare it with plain
// literals and print it readably on failure.
std::string Text(const GPathName& p) {
  return Utf8(p.GetPath());
}

using test::CodeOf;

// An empty fixture that only groups the tests under one name.
class GPathNameTest : public ::testing::Test {};

// Each input is checked two ways: through the constructor and through NormalizePath on an empty
// object, so both must agree. Traced: "/a/b/../../c/./d/" climbs back to "/", keeps c and d, and
// drops the trailing slash, giving "/c/d". A ".." that climbs past the start of a relative text
// stays as "..". An absolute "/.." stays as it is. A doubled slash inside the text is kept, and a
// ".." after it is not folded. A doubled slash left at the front after folding is dropped, as in
// "a/..//b" giving "b".
TEST_F(GPathNameTest, NormalisesDotsAndSlashes) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},
      {".", ""},
      {"./", ""},
      {"a/..", ""},
      {"./a", "a"},
      {"a/.", "a"},
      {"a/./b", "a/b"},
      {"a/b/..", "a"},
      {"a/../..", ".."},
      {"../a", "../a"},
      {"/..", "/.."},
      {"/.", "/"},
      {"/a/..", "/"},
      {"/", "/"},
      {"//", "/"},
      {"a/", "a"},
      {"/a/", "/a"},
      {"a//b", "a//b"},
      {"a//../b", "a//../b"},
      {"/a/b/../../c/./d/", "/c/d"},
      {"x/y/../../..", ".."},
      {"/caf\xC3\xA9/./x", "/caf\xC3\xA9/x"},
      // A run of trailing slashes goes whole; a relative text stays relative.
      {"///", "/"},
      {"/a//", "/a"},
      {"a///", "a"},
      {".//", ""},
      {".//a", "a"},
      {"a/..//b", "b"},
      {"a/..//..", ".."},
  };
  for (const Case& c : cases) {
    // Names the input in any failure, since the cases have no names of their own.
    SCOPED_TRACE(c.in);
    EXPECT_EQ(Text(GPathName(U(c.in))), c.out);
    GPathName p;
    EXPECT_EQ(Utf8(p.NormalizePath(U(c.in))), c.out);
  }
}

// Every text over '/', '.' and 'a' up to seven characters: a normalised text
// normalises to itself and keeps whether it was absolute.
TEST_F(GPathNameTest, NormalisingANormalisedTextChangesNothing) {
  // Builds every string over the three characters by generations. [begin, end) is the previous
  // generation, and each pass appends three one-character extensions of each member. Seven passes
  // give lengths 1 to 7, so the vector ends with 1+3+9+...+2187 = 3280 texts.
  std::vector<std::string> texts{""};
  for (size_t begin = 0, length = 0; length < 7; ++length) {
    const size_t end = texts.size();
    for (size_t i = begin; i < end; ++i) {
      for (char c : {'/', '.', 'a'})
        texts.push_back(texts[i] + c);
    }
    begin = end;
  }
  for (const std::string& text : texts) {
    const GPathName once(U(text.c_str()));
    const std::string normal = Text(once);
    SCOPED_TRACE(text + " -> " + normal);
    EXPECT_EQ(Text(GPathName(U(normal.c_str()))), normal);
    // Whether a path is absolute must survive normalising: the result starts with '/' exactly when
    // the input did.
    EXPECT_EQ(!normal.empty() && normal[0] == '/', !text.empty() && text[0] == '/');
    // The parent of a normalised path must itself already be in normal form.
    EXPECT_EQ(Text(once.GetParent()), Text(GPathName(U(Text(once.GetParent()).c_str()))));
  }
}

// AssignPath stores the text verbatim, while SetPath normalises it. Clear leaves a path that
// reports empty.
TEST_F(GPathNameTest, AssignPathKeepsTextAsGiven) {
  GPathName p;
  p.AssignPath(U("a/./b/"));
  EXPECT_EQ(Text(p), "a/./b/");
  p.SetPath(U("a/./b/"));
  EXPECT_EQ(Text(p), "a/b");
  p.Clear();
  EXPECT_TRUE(p.IsEmpty());
}

// Appending an empty path changes nothing. Appending an absolute one throws code 40066 and leaves
// the receiver as it was. Joining normalises the result: "/a" + "b/../c" folds to "/a/c". An
// unnormalised "a/" stored by AssignPath joined with "b" gives "a/b", not a doubled slash.
// AppendText with empty text is a no-op, and its text is normalised like a path.
TEST_F(GPathNameTest, AppendsOnlyRelativePaths) {
  GPathName p("/a");
  p.Append(GPathName());
  EXPECT_EQ(Text(p), "/a");
  EXPECT_EQ(CodeOf([&] { p.Append(GPathName("/x")); }), 40066);
  EXPECT_EQ(Text(p), "/a");

  EXPECT_EQ(Text(GPathName("/") + GPathName("b")), "/b");
  EXPECT_EQ(Text(GPathName("/a") + GPathName("b/../c")), "/a/c");
  EXPECT_EQ(Text(GPathName() + GPathName("b")), "b");
  GPathName unnormalised;
  unnormalised.AssignPath(U("a/"));
  unnormalised.Append(GPathName("b"));
  EXPECT_EQ(Text(unnormalised), "a/b");
  GPathName text("/a");
  text.AppendText(U(""));
  text.AppendText(U("x/./y"));
  EXPECT_EQ(Text(text), "/a/x/y");
}

// leafIndex is the character offset where the leaf begins, for example 3 for "/a/b" and 0 for "a".
// It is -1 when there is no leaf, as for "/" and "". The extension is the text after the last dot,
// so "x.tar.gz" has "gz". A leading dot, as in ".profile", starts no extension. A trailing dot
// gives an empty extension, but the name without extension still loses the dot.
TEST_F(GPathNameTest, SplitsParentLeafAndExtension) {
  struct Case {
    const char* path;
    const char* parent;
    const char* leaf;
    const char* extension;
    const char* withoutExtension;
    int leafIndex;
  } cases[] = {
      {"/a/b", "/a", "b", "", "b", 3},
      {"/a", "/", "a", "", "a", 1},
      {"/", "/", "", "", "", -1},
      {"a/b", "a", "b", "", "b", 2},
      {"a", "", "a", "", "a", 0},
      {"", "", "", "", "", -1},
      {"/a/b.txt", "/a", "b.txt", "txt", "b", 3},
      {"x.tar.gz", "", "x.tar.gz", "gz", "x.tar", 0},
      {"/d/.profile", "/d", ".profile", "", ".profile", 3},
      {"a.", "", "a.", "", "a", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    GPathName p(U(c.path));
    EXPECT_EQ(Text(p.GetParent()), c.parent);
    EXPECT_EQ(Utf8(p.GetLeafName()), c.leaf);
    EXPECT_EQ(Utf8(p.GetExtension()), c.extension);
    EXPECT_EQ(Utf8(p.GetLeafNameWithoutExtension()), c.withoutExtension);
    EXPECT_EQ(p.GetLeafIndex(), c.leafIndex);
  }
  // A prefix length of -1 yields the whole path, and 0 yields an empty one.
  EXPECT_EQ(Text(GPathName("/a/b").GetPrefix(-1)), "/a/b");
  EXPECT_EQ(Text(GPathName("/a/b").GetPrefix(0)), "");
}

// SetLeafName replaces the leaf, or adds one where there is none ("/" becomes "/y"). SetExtension
// does nothing without a leaf. It replaces "txt", fills the empty extension of "a.", and appends
// to ".profile", since that name's dot does not count as an extension.
TEST_F(GPathNameTest, ReplacesLeafNamesAndExtensions) {
  struct Case {
    const char* path;
    const char* withLeafY;
    const char* withExtensionTpr;
  } cases[] = {
      {"/a/x", "/a/y", "/a/x.tpr"},
      {"/x", "/y", "/x.tpr"},
      {"x", "y", "x.tpr"},
      {"/", "/y", "/"},
      {"", "y", ""},
      {"/d/a.txt", "/d/y", "/d/a.tpr"},
      {"a.", "y", "a.tpr"},
      {".profile", "y", ".profile.tpr"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    GPathName leaf(U(c.path));
    leaf.SetLeafName(U("y"));
    EXPECT_EQ(Text(leaf), c.withLeafY);
    GPathName extension(U(c.path));
    extension.SetExtension(U("tpr"));
    EXPECT_EQ(Text(extension), c.withExtensionTpr);
  }
}

// CheckValid throws 40068 for an empty or relative path and nothing for an absolute one. Compare
// ignores letter case.
TEST_F(GPathNameTest, TellsRelativeFromAbsoluteAndComparesWithoutCase) {
  EXPECT_TRUE(GPathName().IsRelative());
  EXPECT_TRUE(GPathName("a/b").IsRelative());
  EXPECT_TRUE(GPathName("/a").IsAbsolute());
  EXPECT_EQ(CodeOf([] { GPathName().CheckValid(); }), 40068);
  EXPECT_EQ(CodeOf([] { GPathName("a").CheckValid(); }), 40068);
  EXPECT_EQ(CodeOf([] { GPathName("/a").CheckValid(); }), 0);
  EXPECT_TRUE(GPathName("/A/b").Compare(GPathName("/a/B")));
  EXPECT_FALSE(GPathName("/a/b").Compare(GPathName("/a/c")));
}

// Copy construction and assignment produce paths that later changes to the source do not reach.
// Self-assignment keeps the text.
TEST_F(GPathNameTest, CopiesCarryTheTextOnly) {
  GPathName source("/a/b");
  GPathName copy(source);
  GPathName assigned;
  assigned = source;
  source.SetPath(U("/c"));
  EXPECT_EQ(Text(copy), "/a/b");
  EXPECT_EQ(Text(assigned), "/a/b");
  assigned = assigned;
  EXPECT_EQ(Text(assigned), "/a/b");
}

// An empty text becomes "." for Windows, and slashes become backslashes. Coming back, the "\\?\"
// prefix is stripped and "\\?\UNC\" leaves a single leading slash. A bare "\\?" is not taken as
// the prefix, so only its backslashes turn into slashes.
TEST_F(GPathNameTest, ConvertsWindowsPaths) {
  GPathName p;
  GString out;
  struct Case {
    const char* in;
    const char* out;
  } toWindows[] = {{"", "."}, {"/a/b", "\\a\\b"}, {"a", "a"}},
    fromWindows[] = {{"\\\\?\\C:\\a", "C:/a"},
                     {"\\\\?\\UNC\\srv\\s", "/srv/s"},
                     {"a\\b", "a/b"},
                     {"\\\\?", "//?"},
                     {"", ""}};
  for (const Case& c : toWindows) {
    p.ToWindowsPath(U(c.in), out);
    EXPECT_EQ(Utf8(out), c.out) << c.in;
  }
  for (const Case& c : fromWindows) {
    p.FromWindowsPath(U(c.in), out);
    EXPECT_EQ(Utf8(out), c.out) << c.in;
  }
}

// HFS texts use ':' as separator. An absolute path under the boot volume gets that volume's name
// in front, and "/Volumes/X" becomes volume "X:". A colon inside a POSIX name becomes '/', and the
// reverse holds coming back. A relative path of more than one name starts with ':', and each ".."
// adds a colon. An HFS text without a colon, like "a", passes unchanged. A text like "a/b:c" names
// volume "a:b".
TEST_F(GPathNameTest, ConvertsHfsPaths) {
  const std::string boot = PMachOPathNameImp::kBootVolumeName;
  GPathName p;
  GString out;
  struct Case {
    std::string in;
    std::string out;
  } toHfs[] =
      {
          {"", ""},
          {"/Users/x", boot + ":Users:x"},
          {"/", boot + ":"},
          {"/Volumes/Data", "Data:"},
          {"/Volumes/V/a:b", "V:a/b"},
          {"a/b", ":a:b"},
          {"a", "a"},
          {"../x", "::x"},
          {"..", "::"},
          {"a/..", ":a::"},
      },
    fromHfs[] = {
        {"", ""},
        {"Data:a:b", "/Volumes/Data/a/b"},
        {"V:a/b", "/Volumes/V/a:b"},
        {boot + ":Users", "/Users"},
        {":a:b", "a/b"},
        {"::a", "../a"},
        {"Data:", "/Volumes/Data/"},
        {"a", "a"},
        {"a/b:c", "/Volumes/a:b/c"},
    };
  for (const Case& c : toHfs) {
    p.ToHFSPath(U(c.in.c_str()), out);
    EXPECT_EQ(Utf8(out), c.out) << c.in;
  }
  for (const Case& c : fromHfs) {
    p.FromHFSPath(U(c.in.c_str()), out);
    EXPECT_EQ(Utf8(out), c.out) << c.in;
  }
  // GetHFSPath applies the same conversion to a stored path, including the colon-to-slash swap
  // inside a name.
  EXPECT_EQ(Utf8(GPathName("/tmp/a:b").GetHFSPath()), boot + ":tmp:a/b");
}

}  // namespace
