// Tests of the file-type registry: the built-in records, the lookups and the
// types added at run time.
#include "GFileType.h"

#include <string>

#include <gtest/gtest.h>

#include "GBuffer.h"
#include "GEncoding.h"
#include "GStringTable.h"
#include "TestFramework.h"
#include "TestText.h"

namespace {

using test::Utf8;

// Copies exactly GetLength bytes from GetData, so the four-character codes compare as plain
// strings in EXPECT_EQ.
std::string Bytes(const GBuffer& b) {
  return std::string(b.GetData(), static_cast<size_t>(b.GetLength()));
}

// Describes every kind by its request, so tests see which one was asked.
class FakeKinds : public GFileTypeImp {
 public:
  // Always reports success and prefixes the request, so a description shows that the extension
  // lookup asked for it.
  bool GetKindForExtension(const GString& extension, GString& out) override {
    out = GString("extension ");
    out.Append(extension);
    return true;
  }
  // Only the one pair of codes gets a text that names them, and any other pair gets "codes", so a
  // test can tell whether those exact codes reached the implementation.
  bool GetKindForCreatorType(uint32_t creator, uint32_t type, GString& out) override {
    out = GString(creator == 0x41424344 && type == 0x45464748 ? "codes ABCD EFGH" : "codes");
    return true;
  }
};

class GFileTypeTest : public ::testing::Test {
 protected:
  // The registry and the string tables are emptied before the defaults and built-ins go back in,
  // so each test starts from the built-in records alone, whatever an earlier test added.
  void SetUp() override {
    ClearFileTypeRegistry();
    GStringTable::ClearAll();
    GStringTable::InitDefaultTables();
    RegisterBuiltInFileTypes();
  }
  // SetUp emptied shared registries, so teardown restarts the framework rather than leaving them
  // in this test's state.
  void TearDown() override { test::RestartFramework(); }
};

TEST_F(GFileTypeTest, RegistersTheBuiltInTypesInOrder) {
  // The expected ids follow registration order: 7005 appears three times and 7010 sits between
  // 7006 and 7007, so the registry is neither sorted nor free of repeated ids.
  const int ids[] = {7000, 7001, 7002, 7003, 7004, 7005, 7005, 7005, 7006, 7010, 7007,
                     7008, 7009, 7011, 7012, 7013, 7014, 7015, 7016, 7017, 7018, 7019,
                     7020, 7022, 7023, 7024, 7025, 7026, 7027, 7028, 7029, 7228};
  ASSERT_EQ(GFileType::GetRegistryCountForTesting(), 32);
  for (int i = 0; i < 32; ++i) {
    GFileType t = GFileType::GetRegisteredForTesting(i);
    EXPECT_EQ(t.id, ids[i]) << i;
    // Built-in records carry no description of their own; their names are looked up in the string
    // table by id, which the last check requires to be present.
    EXPECT_TRUE(t.description.IsEmpty());
    EXPECT_EQ(t.creator.GetLength(), 4);
    EXPECT_EQ(t.type.GetLength(), 4);
    EXPECT_FALSE(GStringTable::GetString(static_cast<unsigned>(t.id)).IsEmpty()) << t.id;
  }
  EXPECT_EQ(Utf8(GStringTable::GetString(7000)), "PDF Files");
  // 7222 is not one of the record ids, so the string table holds texts beyond the file-type
  // records.
  EXPECT_EQ(Utf8(GStringTable::GetString(7222)), "FontMetrics");

  ClearFileTypeRegistry();
  EXPECT_EQ(GFileType::GetRegistryCountForTesting(), 0);
}

TEST_F(GFileTypeTest, FindsByExtensionIgnoringCaseAndAddsUnknownOnes) {
  // The lookup asks for "PDF" and still finds the record whose extension reads "pdf", the one
  // numbered 1.
  GFileType* pdf = GFileType::FindByExtension(GString("PDF"));
  EXPECT_EQ(pdf->number, 1);
  EXPECT_EQ(GFileType::FindByExtension(GString("xml"))->id, 7023);  // the first of three

  // Once a kind implementation is installed, an unknown extension adds a new record, the 33rd,
  // instead of failing.
  SetFileTypeImp(new FakeKinds);
  GFileType* added = GFileType::FindByExtension(GString("zzz"));
  EXPECT_EQ(GFileType::GetRegistryCountForTesting(), 33);
  EXPECT_EQ(added->id, -1);
  EXPECT_EQ(Bytes(added->creator), "????");
  EXPECT_EQ(Bytes(added->type), "TEXT");
  EXPECT_EQ(added->number, 0);
  EXPECT_EQ(Utf8(added->description), "extension zzz");
  // A second lookup in other letter case returns the same pointer and adds nothing.
  EXPECT_EQ(GFileType::FindByExtension(GString("ZZZ")), added);
  EXPECT_EQ(GFileType::GetRegistryCountForTesting(), 33);
}

TEST_F(GFileTypeTest, FindsByCodesExactlyThenWithWildcards) {
  struct Case {
    const char* creator;
    const char* type;
    int number;  // of the record found
  } cases[] = {
      {"CARO", "PDF ", 1},  {"LMAN", "TEXT", 15},  // the first of three with these codes
      {"????", "prof", 6},  {"ABCD", "TEXT", 9},   // a record whose creator is "????"
      {"ABCD", "????", 9},                         // never a record whose codes are both "????"
      {"????", "????", 23},                        // the exact pass comes first
      {"sync", "????", 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.creator) + "/" + c.type);
    EXPECT_EQ(GFileType::FindByCreatorType(GBuffer(c.creator), GBuffer(c.type), GString())->number,
              c.number);
  }
  // The numeric overload finds record 1, the same record the CARO/PDF case finds.
  EXPECT_EQ(GFileType::FindByCreatorType(0x4341524Fu, 0x50444620u, GString())->number, 1);

  SetFileTypeImp(new FakeKinds);
  // An unknown pair of codes adds a record that keeps the given extension and takes its
  // description from the implementation.
  GFileType* added = GFileType::FindByCreatorType(GBuffer("ABCD"), GBuffer("EFGH"), GString("e"));
  EXPECT_EQ(added->id, -1);
  EXPECT_EQ(Utf8(added->extension), "e");
  EXPECT_EQ(Utf8(added->description), "codes ABCD EFGH");
  EXPECT_EQ(GFileType::GetRegistryCountForTesting(), 33);
  // The numeric form of those codes returns the record just added, and the count stays 33.
  EXPECT_EQ(GFileType::FindByCreatorType(0x41424344u, 0x45464748u, GString()), added);
}

TEST_F(GFileTypeTest, GivesCodesAsNumbers) {
  GFileType* pdf = GFileType::FindByExtension(GString("pdf"));
  EXPECT_EQ(pdf->GetTypeCode(), 0x50444620u);
  EXPECT_EQ(pdf->GetCreatorCode(), 0x4341524Fu);
  EXPECT_EQ(Utf8(pdf->GetExtension()), "pdf");
}

TEST_F(GFileTypeTest, LeavesDescriptionsEmptyWithThePlatformImplementation) {
  // The platform implementation replaces the fake one, and any records it adds here have no
  // description text.
  SetFileTypeImp(new PMacFileTypeImp);
  EXPECT_TRUE(GFileType::FindByExtension(GString("unknown"))->description.IsEmpty());
  EXPECT_TRUE(GFileType::FindByCreatorType(GBuffer("WXYZ"), GBuffer("QRST"), GString())
                  ->description.IsEmpty());
}

}  // namespace
