/*
 * Tests how GCommandArgs normalises argv. Empty arguments are dropped, while the others keep their
 * order. One level of enclosing double quotes is removed, and when unescape is set, backslash
 * escapes are resolved. Every resulting argument is held in the Unicode encoding. The fixture
 * builds a writable argv from strings and returns the arguments as UTF-8 for comparison. A last
 * test checks that the executable path matches the target of /proc/self/exe.
 */
#include "GCommandArgs.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GEncoding.h"
#include "GStringUtilities.h"

namespace {

class GCommandArgsTest : public ::testing::Test {
 protected:
  void SetUp() override { SetLineEndMode(false, true); }

  // The normalised arguments, as UTF-8 texts; each must be held in the
  // Unicode encoding.
  static std::vector<std::string> Normalized(std::vector<std::string> argv, bool unescape) {
    std::vector<char*> pointers;
    // The char pointers point into argv's strings, which outlive args because both are local to
    // Normalized.
    for (std::string& text : argv)
      pointers.push_back(text.data());
    GCommandArgs args(static_cast<int>(pointers.size()), pointers.data(), unescape);
    GArray<GString>& list = args.GetImp()->GetArguments();
    std::vector<std::string> result;
    for (int i = 0; i < list.GetCount(); ++i) {
      EXPECT_EQ(list[i].GetEncoding(), GUnicodeEncoding::Get()) << i;
      GBuffer utf8 = list[i].ToBuffer(GUTF8Encoding::Get());
      // An empty buffer may report no data pointer, and std::string cannot be built from null, so
      // "" takes its place.
      result.emplace_back(utf8.GetData() == nullptr ? "" : utf8.GetData(),
                          static_cast<size_t>(utf8.GetLength()));
    }
    return result;
  }
};

TEST_F(GCommandArgsTest, NormalizesEachArgument) {
  struct Case {
    std::string argument;
    bool unescape;
    std::vector<std::string> expected;  // after argv[0]
  };
  // Quotes are removed only when one opens and one closes an argument longer than two units. Thus
  // "\"a\"" becomes a, "\"\"" stays two characters, and "\"a\"b\"" loses only the outer pair.
  const Case cases[] = {
      {"", false, {}},      // dropped
      {" ", false, {" "}},  // only an empty argument is dropped
      {"\"ab\"", false, {"ab"}},
      {"\"a\"", false, {"a"}},
      {"\"\"", false, {"\"\""}},    // two units stay as they are
      {"\"abc", false, {"\"abc"}},  // no closing quote: kept whole
      {"abc\"", false, {"abc\""}},
      {"\"a\"b\"", false, {"a\"b"}},  // one level only
      {"a\\tb", true, {"a\tb"}},
      {"a\\tb", false, {"a\\tb"}},
      {"\"x\\\"y\"", true, {"x\"y"}},
      {"a\\nb\\\\c\\qd", true, {"a\nb\\c\\qd"}},  // unknown escapes are kept
      {"gr\xC3\xBC\xC3\x9F\xF0\x9F\x98\x80", false, {"gr\xC3\xBC\xC3\x9F\xF0\x9F\x98\x80"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    // argv[0] comes before every argument under test and is expected back unchanged.
    std::vector<std::string> expected = {"/usr/bin/prog"};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(Normalized({"/usr/bin/prog", c.argument}, c.unescape), expected);
  }
}

TEST_F(GCommandArgsTest, KeepsTheOrderWhileDroppingEmptyArguments) {
  EXPECT_EQ(Normalized({"prog", "x", "", "y", "", ""}, true),
            (std::vector<std::string>{"prog", "x", "y"}));
  EXPECT_TRUE(Normalized({"", ""}, false).empty());
  // Many empty arguments among many kept ones.
  std::vector<std::string> argv{"prog"};
  std::vector<std::string> expected{"prog"};
  for (int i = 0; i < 3000; ++i) {
    // Every third argument is a quoted number and the other two are empty, so 1000 of the 3000
    // remain, in order and without quotes.
    argv.push_back(i % 3 == 0 ? "\"" + std::to_string(i) + "\"" : "");
    if (i % 3 == 0)
      expected.push_back(std::to_string(i));
  }
  EXPECT_EQ(Normalized(argv, false), expected);
  // A count of zero with a null argv yields no arguments.
  GCommandArgs none(0, nullptr, false);
  EXPECT_EQ(none.GetImp()->GetArguments().GetCount(), 0);
}

TEST_F(GCommandArgsTest, KnowsTheExecutablePath) {
  QString path = GetExecutablePathQString();
  EXPECT_EQ(path.toStdString(), std::filesystem::read_symlink("/proc/self/exe").string());
  // A second call gives the same path.
  EXPECT_EQ(GetExecutablePathQString(), path);
}

}  // namespace
