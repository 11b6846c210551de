// Record information (parents, parent jobs, child lists) and batch storage (load, save, reload,
// unload, delete, load all).
#include "zykfixture.h"

namespace zyktest {
namespace {

namespace fs = std::filesystem;

class Storage : public ZykTest {
 protected:
  bool InData(const char* name) { return fs::exists(folders.Dir("Data") / name); }
  // Matches the beginning of a line, where LogHas wants the whole of it.
  bool LogStarts(const std::string& prefix) {
    for (const std::string& line : log.Lines())
      if (line.rfind(prefix, 0) == 0) return true;
    return false;
  }
};

TEST_F(Storage, ParentsAndParentJobs) {
  _HVEXA* batch = Batch();
  _HVEXA* order = Order(batch);
  int job = 0;
  BatchWork(batch, 1, &job);
  _HVEXA* batchJob2 = BatchWork(batch, 3, &job);
  ASSERT_EQ(job, 2);
  // Work number 2 ties the three levels together: the batch assigned it, and the order's and
  // frame's work records are made with it, so the lookup from the frame's record can climb to
  // both.
  OrderWork(order, 3, 2);
  _HVEXA* orderJob2 = List(order, OrderWorkRecord).back();
  _HVEXA* frame = Frame(order);
  _HVEXA* frameJob2 = FrameWork(frame, 3, 2);

  _HVEXA *b = kBogus, *o = kBogus, *f = kBogus;
  ASSERT_EQ(0, ZykInfo::GetParents(*driver, frameJob2, &b, &o, &f));
  EXPECT_EQ(b, batch);
  EXPECT_EQ(o, order);
  EXPECT_EQ(f, frame);
  // A batch has no parents. The variables still hold the last call's answers, so null shows that
  // they were overwritten.
  ASSERT_EQ(0, ZykInfo::GetParents(*driver, batch, &b, &o, &f));
  EXPECT_EQ(b, nullptr);
  EXPECT_EQ(o, nullptr);
  EXPECT_EQ(ZykInfo::GetParents(*driver, kBogus, &b, nullptr, nullptr), VEXA_E_BADHANDLE);

  _HVEXA *bw = nullptr, *ow = nullptr;
  ASSERT_EQ(0, ZykInfo::GetParentWorkRecords(*driver, frameJob2, &bw, &ow));
  EXPECT_EQ(ow, orderJob2);
  EXPECT_EQ(bw, batchJob2);
  EXPECT_EQ(ZykInfo::GetParentWorkRecords(*driver, frame, &bw, &ow), ZYK_E_NOTWORKRECORD);
  EXPECT_EQ(ZykInfo::GetRecordInfo(*driver, frame), gcToWString(driver->ToStringID(frame)));
}

TEST_F(Storage, ChildListHidesRemovedRecords) {
  _HVEXA* batch = Batch();
  _HVEXA* order = Order(batch);
  int job = 0;
  BatchWork(batch, 1, &job);
  BatchWork(batch, 1, &job);
  _HVEXA* first = OrderWork(order, 1, 1);
  _HVEXA* second = OrderWork(order, 1, 2);
  _HVEXA* handle = first;
  ASSERT_EQ(0, ZykRecords::RemoveWorkRecord(*driver, handle));
  // The bogus entry has to vanish: the call replaces the list's content instead of adding to it.
  std::vector<_HVEXA*> list{kBogus};
  ASSERT_EQ(0, ZykInfo::GetChildList(*driver, order, OrderWorkRecord, list, nullptr));
  EXPECT_EQ(list, std::vector<_HVEXA*>{second});
  // The fixture's List asks the driver directly and still counts the removed record, so leaving it
  // out is the work of ZykInfo.
  EXPECT_EQ(List(order, OrderWorkRecord).size(), 2u);

  _HSELECTOR* selector = ZykInfo::CreateSelector(*driver);
  ASSERT_EQ(0, ZykInfo::SetSelector(*driver, selector, kWorkNumber, SELOP_Equal, 2));
  // The batch's work records are numbered 1 and 2, and the selector passes 2. The list still holds
  // the order's record, which must go as well.
  ASSERT_EQ(0, ZykInfo::GetChildList(*driver, batch, BatchWorkRecord, list, selector));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(Int(list[0], kWorkNumber), 2);
  ZykInfo::DeleteSelector(*driver, selector);
  EXPECT_EQ(selector, nullptr);
}

TEST_F(Storage, SaveNamesTheFileAfterTheNumberUntilGivenAName) {
  _HVEXA* batch = Batch();
  ASSERT_EQ(0, ZykStorage::SaveBatch(*driver, batch, nullptr));
  EXPECT_TRUE(InData("123456.b00"));
  ASSERT_EQ(0, ZykStorage::SaveBatch(*driver, batch, u"x"));
  EXPECT_TRUE(InData("x.b00"));
  // Without this, the check after the next save would pass on the old x.b00.
  fs::remove(folders.Dir("Data") / "x.b00");
  ASSERT_EQ(0, ZykStorage::SaveBatch(*driver, batch, nullptr));
  EXPECT_TRUE(InData("x.b00"));
  EXPECT_TRUE(LogHas("\tFilename: <NULL>"));
  EXPECT_TRUE(LogHas("ZykBasicRecords::SaveBatch: Succeeded"));
}

TEST_F(Storage, LoadRefusesANumberAlreadyLoaded) {
  _HVEXA* batch = Batch();
  ASSERT_EQ(0, ZykStorage::SaveBatch(*driver, batch, nullptr));
  _HVEXA* again = kBogus;
  // A number is in use while its batch is in memory. The refusal must leave that batch alone and
  // give back null.
  EXPECT_EQ(ZykStorage::LoadBatch(*driver, u"123456", again), ZYK_E_BATCHNUMBERINUSE);
  EXPECT_EQ(again, nullptr);
  EXPECT_TRUE(driver->IsHandleValid(batch));
  EXPECT_EQ(List(nullptr, BatchSection).size(), 1u);

  ASSERT_EQ(0, ZykStorage::UnloadBatch(*driver, batch));
  EXPECT_TRUE(LogHas("ZykStorage::UnloadBatch: Succeeded"));
  EXPECT_TRUE(InData("123456.b00"));
  ASSERT_EQ(0, ZykStorage::LoadBatch(*driver, u"123456", again));
  EXPECT_EQ(Int(again, kBatchNumber), 123456);
  // batch still holds the handle from before the unload, so null shows that a failed load clears
  // its output.
  EXPECT_EQ(ZykStorage::LoadBatch(*driver, u"missing", batch), 1100);
  EXPECT_EQ(batch, nullptr);
}

TEST_F(Storage, ReloadGivesANewHandleAndDeleteRemovesTheFile) {
  _HVEXA* batch = Batch();
  // Reload writes the new handle into its argument; this copy lets batch keep the old one for
  // comparison.
  _HVEXA* handle = batch;
  EXPECT_EQ(ZykStorage::ReloadBatch(*driver, handle), VEXA_E_NOSTORAGE);
  ASSERT_EQ(0, ZykStorage::SaveBatch(*driver, batch, nullptr));
  ASSERT_EQ(0, ZykStorage::UnloadBatch(*driver, batch));
  ASSERT_EQ(0, ZykStorage::LoadBatch(*driver, u"123456", batch));
  handle = batch;
  ASSERT_EQ(0, driver->SetAtty(batch, kDealerNumber, "1"));  // not saved
  ASSERT_EQ(0, ZykStorage::ReloadBatch(*driver, handle));
  EXPECT_NE(handle, batch);
  EXPECT_FALSE(driver->IsHandleValid(batch));
  EXPECT_FALSE(Has(handle, kDealerNumber));

  ASSERT_EQ(0, ZykStorage::DeleteBatch(*driver, handle, false));
  EXPECT_EQ(handle, nullptr);
  EXPECT_FALSE(InData("123456.b00"));

  // Saved without a name, the batch reloads from the file named after its number.
  _HVEXA* nameless = Batch();
  ASSERT_EQ(0, ZykStorage::SaveBatch(*driver, nameless, nullptr));
  handle = nameless;
  ASSERT_EQ(0, driver->SetAtty(nameless, kDealerNumber, "1"));  // not saved
  ASSERT_EQ(0, ZykStorage::ReloadBatch(*driver, handle));
  EXPECT_NE(handle, nameless);
  EXPECT_FALSE(Has(handle, kDealerNumber));
  ASSERT_EQ(0, ZykStorage::DeleteBatch(*driver, handle, false));
  EXPECT_FALSE(InData("123456.b00"));

  _HVEXA* unsaved = Batch();
  // A batch that has no file yet can be deleted too; it just leaves memory.
  ASSERT_EQ(0, ZykStorage::DeleteBatch(*driver, unsaved, false));
  EXPECT_TRUE(List(nullptr, BatchSection).empty());
  _HVEXA* order = Order(Batch());
  EXPECT_EQ(ZykStorage::DeleteBatch(*driver, order, false), VEXA_E_NOTBATCH);
  EXPECT_EQ(ZykStorage::UnloadBatch(*driver, order), VEXA_E_NOTBATCH);
  EXPECT_EQ(ZykStorage::ReloadBatch(*driver, order), VEXA_E_NOTBATCH);
}

TEST_F(Storage, LoadAllDropsSecondCopiesAndPassesOverUnreadableFiles) {
  _HVEXA* a = Batch();
  _HVEXA* b = Batch();
  ASSERT_EQ(0, ZykStorage::SaveBatch(*driver, a, nullptr));
  ASSERT_EQ(0, ZykStorage::SaveBatch(*driver, b, nullptr));
  ASSERT_EQ(0, ZykStorage::UnloadBatch(*driver, a));
  ASSERT_EQ(0, ZykStorage::UnloadBatch(*driver, b));
  // Three obstacles: a second file with number 123456, a file that holds no batch, and a folder
  // with a batch file's ending. None may stop the run or add a batch.
  fs::copy_file(folders.Dir("Data") / "123456.b00", folders.Dir("Data") / "copy.b00");
  velmora::test::WriteFileBytes(folders.Dir("Data") / "junk.b00", "not a batch");
  fs::create_directories(folders.Dir("Data") / "sub.b00");
  log.Clear();

  std::vector<_HVEXA*> loaded{kBogus};
  ASSERT_EQ(0, ZykStorage::LoadAllBatches(*driver, loaded));
  ASSERT_EQ(loaded.size(), 2u);
  std::vector<int> numbers{Int(loaded[0], kBatchNumber), Int(loaded[1], kBatchNumber)};
  // The test relies on no reading order, so the numbers are sorted before they are compared.
  std::sort(numbers.begin(), numbers.end());
  EXPECT_EQ(numbers, (std::vector<int>{123456, 123457}));
  EXPECT_TRUE(LogStarts("ZykBasicRecords::LoadAllBatches: batch number 123456 already in use "));
  bool junkLine = false;
  for (const std::string& line : log.Lines())
    junkLine |= line.find("while read batch from junk") != std::string::npos;
  EXPECT_TRUE(junkLine);
  EXPECT_TRUE(LogHas("ZykBasicRecords::LoadAllBatches: Succeeded"));
}

}  // namespace
}  // namespace zyktest
