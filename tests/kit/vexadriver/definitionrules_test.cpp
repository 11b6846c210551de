// Default attribute bits, completion rules and content checks, on the shipped files and on
// small files that show how each is read.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "shippedfixture.h"

namespace vexatest {
namespace {

class DefinitionRules : public ShippedTest {
 protected:
  // Replaces a shipped file (or adds one) and reloads all definitions.
  void Replace(const std::string& name, const std::string& text) {
    folders.Write(name, text);
    ASSERT_EQ(0, driver->ReloadVersions());
    ASSERT_EQ(0, driver->SetDefaultVersion(VexaVersion(4, 2)));
  }
  _HVEXA* NewBatch() { return NewRecord(nullptr, BatchSection); }
  bool Bit(_HVEXA* record, int id, int (VexaDriver::*getter)(const _HVEXA*, int, bool&) const) {
    bool on = false;
    EXPECT_EQ(0, (driver.get()->*getter)(record, id, on)) << "attribute " << id;
    return on;
  }
  bool Override(_HVEXA* record, int id) { return Bit(record, id, &VexaDriver::GetAttyOverrideBit); }
  bool Modify(_HVEXA* record, int id) { return Bit(record, id, &VexaDriver::GetAttyModifyBit); }
  // Attributes with every bit cleared.
  void SetClean(_HVEXA* record, std::initializer_list<int> ids) {
    for (int id : ids) {
      ASSERT_EQ(0, driver->SetAtty(record, id, "1")) << "attribute " << id;
      driver->SetAttyOverrideBit(record, id, false);
      driver->SetAttyModifyBit(record, id, false);
      driver->SetAttyManualBit(record, id, false);
    }
  }
  using Finding = std::tuple<_HVEXA*, int, int, std::string>;
  std::vector<Finding> Check(_HVEXA* record, bool recursive, int expected) {
    std::vector<CContentError> errors;
    EXPECT_EQ(expected, driver->CheckContent(record, recursive, errors));
    std::vector<Finding> found;
    for (const CContentError& e : errors)
      found.emplace_back(e.GetRecord(), e.GetAttyID(), e.GetErrorCode(), e.GetErrorText());
    return found;
  }
  // A batch that carries everything the shipped content rules require of a batch.
  _HVEXA* CompleteBatch() {
    _HVEXA* batch = NewBatch();
    for (int id : {11, 32, 125, 217, 223}) EXPECT_EQ(0, driver->SetAtty(batch, id, "1")) << id;
    EXPECT_EQ(0, driver->SetAtty(batch, 72, 1000000000u));
    return batch;
  }
};

TEST_F(DefinitionRules, ShippedBitsOverrideAttributes10And21Only) {
  _HVEXA* batch = NewBatch();
  SetClean(batch, {10, 11, 21});
  ASSERT_EQ(0, driver->SetDefaultAttyBits(batch, 0, false));
  EXPECT_TRUE(Override(batch, 10));
  EXPECT_TRUE(Override(batch, 21));
  EXPECT_FALSE(Override(batch, 11));
}

TEST_F(DefinitionRules, BitSectionsAreReadOnlyUnderTheirBitNames) {
  Replace("attybits_4_2.txt",
          "[Override_1]\n"
          "AttyID=21\n"
          "[OverrideBit_1]\n"
          "AttyID=10\t# APS FID Number\n"
          "attyid=11\n"
          "AttyID=0\n"
          "AttyID=abc\n"
          "Other=21\n"
          "[ModifyBit_1]\n"
          "AttyID=21\n"
          "[ModifyBit_0]\n"
          "AttyID=21\n");
  _HVEXA* batch = NewBatch();
  SetClean(batch, {10, 11, 21});
  ASSERT_EQ(0, driver->SetDefaultAttyBits(batch, 0, false));
  EXPECT_TRUE(Override(batch, 10));
  EXPECT_TRUE(Override(batch, 11));
  EXPECT_FALSE(Override(batch, 21));
  // The section with value 1 is read after the one with 0, whatever the file's order.
  EXPECT_TRUE(Modify(batch, 21));
  // An id the record does not hold is passed over.
  EXPECT_EQ(0, driver->SetDefaultAttyBits(batch, 30, false));
}

TEST_F(DefinitionRules, BitsWithChildrenLeaveAnOrdersOwnAttributes) {
  _HVEXA* batch = NewBatch();
  _HVEXA* order = NewRecord(batch, OrderSection);
  _HVEXA* frame = NewRecord(order, FrameSection);
  _HVEXA* work = NewRecord(frame, FrameWorkRecord);
  for (_HVEXA* record : {batch, order, frame, work}) SetClean(record, {10});
  ASSERT_EQ(0, driver->SetDefaultAttyBits(order, 0, true));
  EXPECT_FALSE(Override(batch, 10));
  EXPECT_FALSE(Override(order, 10));
  EXPECT_TRUE(Override(frame, 10));
  EXPECT_TRUE(Override(work, 10));
  ASSERT_EQ(0, driver->SetDefaultAttyBits(batch, 10, true));
  EXPECT_TRUE(Override(batch, 10));
  EXPECT_TRUE(Override(order, 10));
}

TEST_F(DefinitionRules, ShippedCompletionRules) {
  const struct {
    VexaRecordID_t kind;
    const char* id;
    bool overwrite;
    int code;
    std::string filmWidth;  // attribute 73 afterwards; it holds 5 before
    std::string romo;       // attribute 223 afterwards; it holds nothing before
  } cases[] = {
      {BatchSection, "24DP", true, 0, "2", "0"},
      {BatchSection, "35ROMO", true, 0, "1", "0"},  // the first of the two sections with this ID
      {BatchSection, "24ROMO", true, 0, "2", "1"},
      {BatchSection, "24DP", false, 0, "5", "0"},
      {BatchSection, "24dp", true, 10210, "5", "<none>"},
      {BatchSection, "", true, 10210, "5", "<none>"},
      {OrderSection, "24DP", true, 10210, "5", "<none>"},
      {OrderSection, "AllBatches", true, 0, "5", "<none>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.id) + (c.kind == OrderSection ? " on an order" : " on a batch"));
    _HVEXA* batch = NewBatch();
    _HVEXA* record = c.kind == BatchSection ? batch : NewRecord(batch, OrderSection);
    ASSERT_EQ(0, driver->SetAtty(record, 73, 5));
    EXPECT_EQ(c.code, driver->CompleteRecord(record, c.id, c.overwrite));
    EXPECT_EQ(c.filmWidth, Text(record, 73));
    EXPECT_EQ(c.romo, Text(record, 223));
  }
}

TEST_F(DefinitionRules, CompletionSectionsAndRefusedValues) {
  Replace("completion_4_2.txt",
          "[BatchSection_00]\n"
          "ID=Bad\n"
          "73=99\t# outside 0 to 12\n"
          "223=1\n"
          "[batchsection_01]\n"
          "ID=Lower\n"
          "73=3\n"
          "[BatchSection_02]\n"
          "Description=no ID\n"
          "73=4\n"
          "[BatchSection_5]\n"
          "ID=Single\n"
          "73=6\n"
          "[BatchSection_50]\n"
          "ID=Fifty\n"
          "73=7\n");
  driver->SetAutoCheck(true);
  const struct {
    const char* id;
    int code;
    std::string filmWidth;
    std::string romo;
  } cases[] = {
      // The value the definitions refuse is left unset; the others are set and the call succeeds.
      {"Bad", 0, "<none>", "1"},         {"Lower", 0, "3", "<none>"},          {"", 0, "4", "<none>"},
      {"Single", 10210, "<none>", "<none>"}, {"Fifty", 10210, "<none>", "<none>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    _HVEXA* batch = NewBatch();
    EXPECT_EQ(c.code, driver->CompleteRecord(batch, c.id, true));
    EXPECT_EQ(c.filmWidth, Text(batch, 73));
    EXPECT_EQ(c.romo, Text(batch, 223));
  }
}

TEST_F(DefinitionRules, BatchWithoutNumberOfOrders) {
  _HVEXA* batch = CompleteBatch();
  ASSERT_TRUE(Check(batch, false, 0).empty());
  ASSERT_EQ(0, driver->DelAtty(batch, 32));
  EXPECT_EQ((std::vector<Finding>{{batch, 32, 10207, "RuleIndex=0"}}), Check(batch, false, 10206));
}

TEST_F(DefinitionRules, WorkRecordConditionsTestWorkNumber) {
  _HVEXA* batch = CompleteBatch();
  _HVEXA* work = NewRecord(batch, BatchWorkRecord);
  auto missing = [&](const char* workNumber) {
    EXPECT_EQ(0, driver->SetAtty(work, 124, workNumber));
    std::vector<int> ids;
    for (const Finding& f : Check(work, false, 10206)) {
      EXPECT_EQ(work, std::get<0>(f));
      EXPECT_EQ(10207, std::get<2>(f));
      EXPECT_EQ("RuleIndex=1", std::get<3>(f));
      ids.push_back(std::get<1>(f));
    }
    return ids;
  };
  // Rule set by rule set: the one for every work record first.
  EXPECT_EQ((std::vector<int>{82, 216, 217, 39, 41}), missing("1"));
  EXPECT_EQ((std::vector<int>{82, 216, 217}), missing("3"));
  EXPECT_EQ((std::vector<int>{82, 216, 217, 244}), missing("4"));
}

// Bytes this process has read through system calls so far.
unsigned long long BytesRead() {
  std::ifstream io("/proc/self/io");
  std::string key;
  unsigned long long value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return 0;
}

// A rule file is read in one pass, not once per section name the loader asks for (400 of them).
TEST_F(DefinitionRules, RuleFilesAreReadOnce) {
  std::string padding;
  for (int i = 0; i < 4000; ++i) padding += "; padding line " + std::to_string(i) + "\n";
  const std::string completion = "[FrameSection_03]\nID=F\n" + padding +
                                 "[BatchSection_01]\nID=A\n73=1\n"
                                 "[batchsection_01]\nID=B\n73=2\n"  // a name met again is not read
                                 "[BatchSection_00]\nID=A\n73=3\n";
  const std::string content = "[OrderSection_00]\nAttyID=5\n" + padding + "[BatchSection_07]\nAttyID=6\n";
  Replace("completion_4_2.txt", completion);
  Replace("content_4_2.txt", content);
  // Rules keep the order of kinds and numbers, not the file's.
  _HVEXA* batch = NewBatch();
  EXPECT_EQ(0, driver->CompleteRecord(batch, "A", true));
  EXPECT_EQ("3", Text(batch, 73));
  EXPECT_EQ(10210, driver->CompleteRecord(batch, "B", true));

  const std::u16string folder = folders.Path("Version");
  const unsigned long long before = BytesRead();
  VersionManager_CompletionDefinition completionSet;
  EXPECT_EQ(0, completionSet.LoadVersion((folder + u"/completion_4_2.txt").c_str(), log));
  VersionManager_ContentDefinition contentSet;
  EXPECT_EQ(0, contentSet.LoadVersion((folder + u"/content_4_2.txt").c_str(), log));
  EXPECT_LT(BytesRead() - before, 2 * (completion.size() + content.size()));
}

TEST_F(DefinitionRules, ContentFileRulesAsRead) {
  Replace("content_4_2.txt",
          "[FrameSection_00]\n"
          "Condition=98=01\t# never matches a number\n"
          "AttyID=30\n"
          "[FrameSection_01]\n"
          "Condition=99=1\n"
          "Condition=99=2\n"
          "AttyID=31\n"
          "AttyID=31\n"
          "[FrameSection_02]\n"
          "Condition=98=1\n"
          "AttyID=x\n");
  _HVEXA* batch = CompleteBatch();
  _HVEXA* order = NewRecord(batch, OrderSection);
  _HVEXA* frame = NewRecord(order, FrameSection);
  ASSERT_EQ(0, driver->SetAtty(frame, 98, "1"));
  ASSERT_EQ(0, driver->SetAtty(frame, 99, 1));
  EXPECT_EQ((std::vector<Finding>{{frame, 31, 10207, "RuleIndex=6"}, {frame, 0, 10207, "RuleIndex=6"}}),
            Check(frame, false, 10206));
  ASSERT_EQ(0, driver->SetAtty(frame, 99, 2));
  EXPECT_EQ((std::vector<Finding>{{frame, 0, 10207, "RuleIndex=6"}}), Check(frame, false, 10206));
}

TEST_F(DefinitionRules, ChecksBelowABatchCollectRequiredBeforeValues) {
  _HVEXA* batch = CompleteBatch();
  ASSERT_EQ(0, driver->DelAtty(batch, 32));
  _HVEXA* order = NewRecord(batch, OrderSection);
  for (int id : {6, 18, 217}) ASSERT_EQ(0, driver->SetAtty(order, id, "1"));
  _HVEXA* frame = NewRecord(order, FrameSection);
  for (int id : {98, 99, 217}) ASSERT_EQ(0, driver->SetAtty(frame, id, "1"));
  // A value the definition refuses, stored around the check on setting.
  CBinaryBuffer raw;
  const unsigned char bytes[] = {73, 0, VAT_Integer, 2, 0, 99, 0};
  raw.Append(bytes, sizeof bytes);
  ASSERT_EQ(0, driver->RawSetAtty(frame, raw));
  // An attribute no version defines, checked against its own type and size only.
  CBinaryBuffer unknown;
  const unsigned char unknownBytes[] = {0x39, 0x30, VAT_Integer, 2, 0, 0xE8, 0x03};
  unknown.Append(unknownBytes, sizeof unknownBytes);
  ASSERT_EQ(0, driver->RawSetAtty(frame, unknown));
  // One that holds no integer of its type at all.
  CBinaryBuffer empty;
  const unsigned char emptyBytes[] = {0x3A, 0x30, VAT_Integer, 0, 0};
  empty.Append(emptyBytes, sizeof emptyBytes);
  ASSERT_EQ(0, driver->RawSetAtty(frame, empty));

  const std::vector<Finding> all = Check(batch, true, 10206);
  const Finding notAnInteger{frame, 12346, 10208, "Atty is unknown, checking only type/size"};
  const std::vector<Finding> expected{{batch, 32, 10207, "RuleIndex=0"},
                                      {order, 72, 10207, "RuleIndex=3"},
                                      {frame, 73, 10028, ""},
                                      notAnInteger};
  EXPECT_EQ(expected, all);
  // From an order only the records below it are checked.
  EXPECT_EQ((std::vector<Finding>{{frame, 73, 10028, ""}, notAnInteger}), Check(order, true, 10206));
}

}  // namespace
}  // namespace vexatest
