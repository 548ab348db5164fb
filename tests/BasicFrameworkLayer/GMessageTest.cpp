/*
 * Tests formatting of messages built from a registered string id or from a literal, with numbered
 * %n placeholders filled by text, integer, string-id, path, length and nested-message parameters.
 * The fixture rebuilds the string tables for every test, registering three texts in the enUS
 * table, and clears them afterwards so they reach no other test. Each case builds a message and
 * compares its formatted UTF-8 text.
 */
#include "GMessage.h"

#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "GBuffer.h"
#include "GEncoding.h"
#include "GPathName.h"
#include "GStringTable.h"
#include "TestText.h"

namespace {

using test::Utf8;

std::string Text(const GMessage& message) {
  return Utf8(message.GetText());
}

GMessage Literal(const char* text) {
  return GMessage(GString(text));
}

class GMessageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GStringTable::ClearAll();
    GStringTable::InitDefaultTables();
    // The texts the cases refer to by id: 40076 takes two parameters, 40065 none, and 1302 serves
    // as a string-id parameter.
    const GStringTableEntry kTexts[] = {
        {40076, "Copying %1 to %2"},
        {40065, "Destination file already exists"},
        {1302, "Inches"},
    };
    GStringTable::RegisterTable(GBuffer("enUS"), "WinAnsiEncoding", kTexts, 3, false);
  }
  void TearDown() override { GStringTable::ClearAll(); }
};

TEST_F(GMessageTest, FormatsTemplatesWithTheirParameters) {
  const struct {
    const char* name;
    std::function<GMessage()> make;
    const char* expected;
  } kCases[] = {
      {"literal without parameters keeps % signs", [] { return Literal("50%"); }, "50%"},
      {"registered text without parameters", [] { return GMessage(40065); },
       "Destination file already exists"},
      {"two text parameters",
       [] {
         GMessage m(40076);
         m.AddParameter(GString("a"));
         m.AddParameter(GString("b"));
         return m;
       },
       "Copying a to b"},
      {"missing parameter keeps its place",
       [] {
         GMessage m(40076);
         m.AddParameter(GString("a"));
         return m;
       },
       "Copying a to %2"},
      {"parameter text is not scanned again",
       [] {
         GMessage m(40076);
         m.AddParameter(GString("%2"));
         m.AddParameter(GString("b"));
         return m;
       },
       "Copying %2 to b"},
      {"unregistered id formats to nothing",
       [] {
         GMessage m(999);
         m.AddParameter(GString("a"));
         return m;
       },
       ""},
      {"integer, registered-text and nested parameters",
       [] {
         // The nested message is formatted on its own, so its %1 takes "n", not the outer
         // parameters.
         GMessage nested = Literal("<%1>");
         nested.AddParameter(GString("n"));
         GMessage m = Literal("%1 %2 %3");
         // The integer prints with its sign, and 1302 resolves to its registered text.
         m.AddParameter(-12);
         m.AddStringIdParameter(1302);
         m.AddParameter(nested);
         return m;
       },
       "-12 Inches <n>"},
      {"empty slot keeps the place of later parameters",
       [] {
         GMessage m(40076);
         // The empty slot occupies %1 and formats to nothing, so "b" still lands in %2.
         m.AddEmptyParameterForTesting();
         m.AddParameter(GString("b"));
         return m;
       },
       "Copying  to b"},
      {"copy keeps an empty slot",
       [] {
         GMessage m(40076);
         m.AddEmptyParameterForTesting();
         m.AddParameter(GString("b"));
         return GMessage(m);
       },
       "Copying  to b"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Text(c.make()), c.expected);
  }
}

TEST_F(GMessageTest, IsEmptyOnlyWithoutIdAndLiteral) {
  GMessage withParameters;
  withParameters.AddParameter(GString("a"));
  EXPECT_TRUE(GMessage().IsEmpty());
  // Parameters alone do not make a message non-empty, and with no id or literal it formats to
  // nothing.
  EXPECT_TRUE(withParameters.IsEmpty());
  EXPECT_EQ(Text(withParameters), "");
  // An id counts as content even with no text registered under it.
  EXPECT_FALSE(GMessage(999).IsEmpty());
  EXPECT_FALSE(Literal("x").IsEmpty());
}

TEST_F(GMessageTest, AppendsByConcatenation) {
  GMessage x = Literal("x%1");
  x.AddParameter(GString("1"));

  GMessage emptyThenY;
  // Appending to an empty message yields just the appended one.
  emptyThenY.Append(Literal("y"));
  EXPECT_EQ(Text(emptyThenY), "y");

  GMessage xThenEmpty(x);
  xThenEmpty.Append(GMessage());
  EXPECT_EQ(Text(xThenEmpty), "x1");

  GMessage joined(x);
  // The appended literal's trailing % stays as written.
  joined.Append(Literal("y%"));
  EXPECT_EQ(Text(joined), "x1y%");
  joined.Append(GMessage(40065));
  EXPECT_EQ(Text(joined), "x1y%Destination file already exists");

  GMessage self(x);
  // Appending a message to itself doubles its text once.
  self.Append(self);
  EXPECT_EQ(Text(self), "x1x1");
}

TEST_F(GMessageTest, CopiesAreDeepAndIndependent) {
  auto source = std::make_unique<GMessage>(40076);
  source->AddParameter(GString("a"));
  GMessage nested = Literal("b");
  source->AddParameter(nested);

  GMessage copy(*source);
  GMessage assigned = Literal("old %1");
  assigned.AddParameter(GString("z"));
  assigned = *source;
  // The source is destroyed before the copies are formatted, so both must own their parameters,
  // the nested message included.
  source.reset();

  EXPECT_EQ(Text(copy), "Copying a to b");
  EXPECT_EQ(Text(assigned), "Copying a to b");
  // Self-assignment keeps the content intact.
  assigned = assigned;
  EXPECT_EQ(Text(assigned), "Copying a to b");
}

TEST_F(GMessageTest, FormatsPathParametersByTheirText) {
  GPathName path("/a/b");
  auto message = std::make_unique<GMessage>(40076);
  message->AddParameter(path);
  message->AddParameter(GString("c"));
  path.SetPath(GString("/changed"));  // the message holds its own copy
  const GMessage copy(*message);
  // The copy outlives the message it came from.
  message.reset();
  EXPECT_EQ(Text(copy), "Copying /a/b to c");
}

TEST_F(GMessageTest, FormatsLengthsInTheUsersUnit) {
  GMessage message = Literal("%1");
  // A double parameter is formatted as a length, with its unit; the expected text is in points.
  message.AddParameter(72.0);
  EXPECT_EQ(Text(message), "72 pt");
}

}  // namespace
