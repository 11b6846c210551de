// Whole batches through the facade: raw form, cloning, work-type repair, storage and images.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "driverfixture.h"
#include "vexadriver/storage/vexastorage_file.h"

namespace vexatest {
namespace {

using Lines = std::vector<std::string>;

// Runs whole batches through the driver's public calls and checks result codes, which handles stay
// valid and the order of the batch list. DriverBatch builds a small tree of batch, order and
// frame; its tests cover the raw form, cloning, work-type repair and locking. DriverStorage
// attaches such a batch to a MemoryStorage, whose shared state counts writes and deletes and can
// force failures, so saving, reloading and deleting are checked without batch files until the last
// test attaches a VexaStorage_File. Pictures are real files in the fixture's folders.
class DriverBatch : public DriverTest {
 protected:
  // A batch with one order holding one frame, numbered by `number`.
  _HVEXA* FilledBatch(int number) {
    _HVEXA* batch = NewBatch();
    Set(batch, kBatchNumber, std::to_string(number).c_str());
    _HVEXA* order = NewRecord(batch, OrderSection);
    Set(order, kSequence, 1);
    _HVEXA* frame = NewRecord(order, FrameSection);
    Set(frame, kSequence, 1);
    // Text outside ASCII, so that copies compared by ToString have to carry it over intact.
    Set(frame, kComment, u"Grüße");
    return batch;
  }
  // Lists the driver's batches in its own order. Comparing two such lists shows whether a call
  // added, removed or moved a batch.
  std::vector<_HVEXA*> Batches() {
    std::vector<_HVEXA*> list;
    EXPECT_EQ(0, driver->GetChildList(nullptr, BatchSection, list, nullptr));
    return list;
  }
};

TEST_F(DriverBatch, RawCreateIsAllOrNothing) {
  _HVEXA* first = FilledBatch(100);
  _HVEXA* second = FilledBatch(200);
  CBinaryBuffer form;
  ASSERT_EQ(0, driver->RawWrite({first, second}, form));
  // Taken while only the two originals exist. The copies read next are deleted again, so the same
  // list must hold after the failed read.
  const std::vector<_HVEXA*> before = Batches();

  VexaVersion version;
  std::vector<_HVEXA*> read;
  ASSERT_EQ(0, driver->RawCreate(form, version, read));
  ASSERT_EQ(2u, read.size());
  EXPECT_EQ(VexaVersion(4, 2), version);
  EXPECT_EQ(driver->ToString(first), driver->ToString(read[0]));
  EXPECT_EQ(driver->ToString(second), driver->ToString(read[1]));
  // The loop variable is a copy, so `read` keeps two dead handles. That it is empty after the
  // failed call shows that RawCreate clears it.
  for (_HVEXA* handle : read) ASSERT_EQ(0, driver->DeleteRecord(handle));

  // The second batch cut short: the first, already read, goes again.
  CBinaryBuffer damaged;
  damaged.Append(form.GetData(), form.GetSize() - 3);
  const std::vector<_HVEXA*> handlesBefore = Batches();
  EXPECT_NE(0, driver->RawCreate(damaged, version, read));
  EXPECT_TRUE(read.empty());
  EXPECT_EQ(VexaVersion(4, 2), version);
  EXPECT_EQ(before, Batches());

  CBinaryBuffer headerOnly;
  // The id and the two version bytes make a complete form without batches: the read succeeds,
  // reports version 4.5 and delivers an empty list.
  headerOnly.Append(static_cast<unsigned short>(0x8000));
  headerOnly.Append(static_cast<unsigned char>(4));
  headerOnly.Append(static_cast<unsigned char>(5));
  EXPECT_EQ(0, driver->RawCreate(headerOnly, version, read));
  EXPECT_EQ(VexaVersion(4, 5), version);
  EXPECT_TRUE(read.empty());

  CBinaryBuffer wrongId;
  wrongId.Append(static_cast<unsigned short>(0x8200));
  wrongId.Append(0u);
  log.Clear();
  EXPECT_EQ(10001, driver->RawCreate(wrongId, version, read));
  // `version` still held 4.5 from the call before, so a header with the wrong id resets it. The
  // damaged form above had a good header and therefore reported 4.2.
  EXPECT_EQ(VexaVersion(), version);
  EXPECT_EQ(Lines{"VexaDriver::RawCreate:"}, log.Lines()) << "no result line";

  CBinaryBuffer tooShort;
  // Only two of the four header bytes.
  tooShort.Append(static_cast<unsigned short>(0x8000));
  EXPECT_EQ(1102, driver->RawCreate(tooShort, version, read));
}

TEST_F(DriverBatch, RawWriteNeedsBatchesOfOneVersion) {
  _HVEXA* a = FilledBatch(1);
  _HVEXA* b = FilledBatch(2);
  // The other batch keeps the default 4.2. One form has a single version in its header, so the two
  // cannot share it.
  ASSERT_EQ(0, driver->SetVersion(b, VexaVersion(4, 5)));
  CBinaryBuffer form;
  EXPECT_EQ(10069, driver->RawWrite({a, b}, form));
  EXPECT_EQ(0u, form.GetSize());
  std::vector<_HVEXA*> orders;
  driver->GetChildList(a, OrderSection, orders, nullptr);
  // An order is not accepted in place of a batch. An empty list is no error, but then not even a
  // header is written.
  EXPECT_EQ(10031, driver->RawWrite({orders[0]}, form));
  EXPECT_EQ(0, driver->RawWrite({}, form));
  EXPECT_EQ(0u, form.GetSize());
}

TEST_F(DriverBatch, CloneIsANewBatchWithTheSameRecords) {
  _HVEXA* batch = FilledBatch(300);
  ASSERT_EQ(0, driver->SetVersion(batch, VexaVersion(4, 5)));
  // Starts as a valid handle so that the null after the refused call shows the output being reset.
  _HVEXA* clone = batch;
  std::vector<_HVEXA*> orders;
  driver->GetChildList(batch, OrderSection, orders, nullptr);
  EXPECT_EQ(10060, driver->CloneBatch(orders[0], clone));
  EXPECT_EQ(nullptr, clone);
  ASSERT_EQ(0, driver->CloneBatch(batch, clone));
  EXPECT_NE(batch, clone);
  EXPECT_EQ(driver->ToString(batch), driver->ToString(clone));
  // The clone goes to the end of the list and the source keeps its place.
  EXPECT_EQ((std::vector<_HVEXA*>{batch, clone}), Batches());
}

TEST_F(DriverBatch, ReadingRepairsWorkTypesOfLinkedWorkRecords) {
  _HVEXA* batch = NewBatch();
  _HVEXA* batchWork = NewRecord(batch, BatchWorkRecord);
  // Work records are linked by work number. Number 7 has type 3 here, so reading turns the frame
  // record's 1 into 3 and gives the order record, which has no type, a 3 as well. Number 8 has no
  // batch work record and keeps its 1.
  Set(batchWork, kWorkType, 3);
  Set(batchWork, kWorkNumber, 7);
  _HVEXA* order = NewRecord(batch, OrderSection);
  _HVEXA* orderWork = NewRecord(order, OrderWorkRecord);
  Set(orderWork, kWorkNumber, 7);
  _HVEXA* frame = NewRecord(order, FrameSection);
  _HVEXA* linked = NewRecord(frame, FrameWorkRecord);
  Set(linked, kWorkNumber, 7);
  Set(linked, kWorkType, 1);
  _HVEXA* unlinked = NewRecord(frame, FrameWorkRecord);
  Set(unlinked, kWorkNumber, 8);
  Set(unlinked, kWorkType, 1);
  _HVEXA* clone = nullptr;
  log.Clear();
  // Cloning goes through the same reading step as the raw form, so it triggers the repair on the
  // copy.
  ASSERT_EQ(0, driver->CloneBatch(batch, clone));

  std::vector<_HVEXA*> works;
  driver->GetChildList(clone, FrameWorkRecord, works, nullptr);
  ASSERT_EQ(2u, works.size());
  EXPECT_EQ(3, Int(works[0], kWorkType));
  EXPECT_EQ(1, Int(works[1], kWorkType));
  driver->GetChildList(clone, OrderWorkRecord, works, nullptr);
  EXPECT_EQ(3, Int(works[0], kWorkType));
  const Lines logged = log.From("VexaDriver::_MakeBatchCompatible:");
  ASSERT_GE(logged.size(), 4u);
  // The path names records by kind and number. The batch and the order were given no number, so
  // nothing follows their underscore; the work record shows its 7.
  EXPECT_EQ("\t\tModify WorkRecord: BatchSection_ / OrderSection_ / OrderWorkRecord_7", logged[2]);
  EXPECT_EQ("\t\t\tOld WorkType: <empty>", logged[3]);

  // Switched off, the batch is read as it was.
  driver->SetInsiderOption(DIO_MakeBatchCompatible, false);
  ASSERT_EQ(0, driver->CloneBatch(batch, clone));
  driver->GetChildList(clone, FrameWorkRecord, works, nullptr);
  EXPECT_EQ(1, Int(works[0], kWorkType));

  // A batch work record without a work type makes the read fail as a whole.
  driver->SetInsiderOption(DIO_MakeBatchCompatible, true);
  // The repair has no type to hand down now. It fails with 10027, the code for an attribute that
  // is not there, and the copy already begun must not stay in the list.
  ASSERT_EQ(0, driver->DelAtty(batchWork, kWorkType));
  const std::vector<_HVEXA*> before = Batches();
  EXPECT_EQ(10027, driver->CloneBatch(batch, clone));
  EXPECT_EQ(before, Batches());
}

TEST_F(DriverBatch, LockIsReentrantForItsHolderOnly) {
  _HVEXA* batch = NewBatch();
  _HVEXA* order = NewRecord(batch, OrderSection);
  // The lock belongs to the whole batch, whichever of its records is named. Locking through the
  // order and then through the batch takes two levels, so two unlocks are needed before another
  // thread gets in.
  ASSERT_EQ(0, driver->LockBatch(order, true));
  EXPECT_EQ(0, driver->LockBatch(batch, false));
  EXPECT_FALSE(driver->IsBatchLocked(batch)) << "held by this thread only";
  // Nobody locks this batch; its order must still turn up in the other thread's walk, which skips
  // only the held one.
  _HVEXA* free = NewBatch();
  _HVEXA* freeOrder = NewRecord(free, OrderSection);
  std::thread([&] {
    // The holding thread waits in join, so a call that waited for the lock would hang here. The
    // refusal has to come back at once.
    EXPECT_EQ(10250, driver->LockBatch(batch, false));
    EXPECT_TRUE(driver->IsBatchLocked(order));
    // The walk over all batches leaves out the one another thread holds.
    std::vector<_HVEXA*> orders;
    EXPECT_EQ(0, driver->GetChildList(nullptr, OrderSection, orders, nullptr));
    EXPECT_EQ(std::vector<_HVEXA*>{freeOrder}, orders);
  }).join();
  EXPECT_EQ(0, driver->UnlockBatch(batch));
  EXPECT_EQ(0, driver->UnlockBatch(order));
  std::thread([&] {
    EXPECT_EQ(0, driver->LockBatch(batch, false));
    EXPECT_EQ(0, driver->UnlockBatch(batch));
  }).join();

  // A holder may delete the batch it holds; the levels it held go with it.
  ASSERT_EQ(0, driver->LockBatch(batch, true));
  // DeleteRecord clears the handle it is given. `batch` keeps the old value for the checks on a
  // dead handle, and `order` died with its batch.
  _HVEXA* deleted = batch;
  EXPECT_EQ(0, driver->DeleteRecord(deleted));
  EXPECT_EQ(10031, driver->UnlockBatch(batch));
  EXPECT_EQ(10031, driver->LockBatch(order, true));
  EXPECT_FALSE(driver->IsBatchLocked(batch));
}

// Starts with a batch numbered 500 already attached to a MemoryStorage; nothing has been written
// yet.
class DriverStorage : public DriverBatch {
 protected:
  void SetUp() override {
    // The base has to run first, since FilledBatch needs the driver.
    DriverBatch::SetUp();
    batch = FilledBatch(500);
    ASSERT_EQ(0, driver->StorageSetManager(batch, MemoryStorage(state)));
  }
  // Shared by the test and the storage given to the driver: the counters show what the driver did,
  // and a fail code set here applies to its next call.
  std::shared_ptr<MemoryStorage::State> state = std::make_shared<MemoryStorage::State>();
  _HVEXA* batch = nullptr;
};

TEST_F(DriverStorage, AutoSaveWritesAfterEveryChangeAndReportsAFailedSave) {
  _HVEXA* other = NewBatch();
  // Without a storage, auto-save cannot be switched on, but switching it off is accepted.
  EXPECT_EQ(10230, driver->StorageSetAutoSave(other, true));
  EXPECT_EQ(0, driver->StorageSetAutoSave(other, false));
  EXPECT_EQ(0, state->writes) << "switching does not save";

  ASSERT_EQ(0, driver->StorageSetAutoSave(batch, true));
  bool on = false;
  EXPECT_EQ(0, driver->StorageGetAutoSave(batch, on));
  EXPECT_TRUE(on);
  Set(batch, kFilmWidth, 4);
  EXPECT_EQ(1, state->writes);
  EXPECT_EQ(0, driver->GetRecordFlags(VFT_StateFlags, batch)) << "a save resets the state flags";

  // From here a change returns the storage's 1101 although it was made: the 9 reads back and the
  // new order has a usable handle. A caller must not take the code to mean that nothing happened.
  state->failWrite = 1101;
  EXPECT_EQ(1101, driver->SetAtty(batch, kFilmWidth, 9)) << "the change is made, the failed save reported";
  EXPECT_EQ(9, Int(batch, kFilmWidth));
  _HVEXA* order = nullptr;
  EXPECT_EQ(1101, driver->CreateRecord(batch, OrderSection, order));
  EXPECT_EQ(OrderSection, driver->GetRecordID(order));
  EXPECT_EQ(1101, driver->DelAtty(batch, kFilmWidth));
  EXPECT_EQ(1101, driver->StorageWriteBatch(batch));
  EXPECT_NE(0, driver->GetRecordFlags(VFT_StateFlags, batch)) << "flags stay while unsaved";
}

TEST_F(DriverStorage, ReloadSwapsInTheStoredBatchOnlyWhenItWasRead) {
  // Stands behind the first batch in the list, so the position of the reloaded one can be checked.
  _HVEXA* second = FilledBatch(501);
  ASSERT_EQ(0, driver->StorageWriteBatch(batch));
  // Set after the save, so it exists in memory only. Its absence after the reload shows that the
  // stored batch was taken.
  Set(batch, kFilmWidth, 7);

  state->failRead = 1100;
  _HVEXA* handle = batch;
  EXPECT_EQ(1100, driver->StorageReloadBatch(handle));
  EXPECT_EQ(batch, handle);
  EXPECT_EQ(7, Int(batch, kFilmWidth)) << "a failed reload keeps the batch in memory";

  state->failRead = 0;
  // Success gives the batch a new handle and the old one dies, so callers must go on with the
  // handle passed back. The storage stays attached to the new batch.
  ASSERT_EQ(0, driver->StorageReloadBatch(handle));
  EXPECT_NE(batch, handle);
  EXPECT_FALSE(driver->IsHandleValid(batch));
  int width = 0;
  EXPECT_EQ(10027, driver->GetAtty(handle, kFilmWidth, width)) << "the stored batch had no width yet";
  EXPECT_EQ((std::vector<_HVEXA*>{handle, second}), Batches()) << "in the old batch's place";
  EXPECT_TRUE(driver->StorageGetManager(handle));

  _HVEXA* orphan = NewBatch();
  EXPECT_EQ(10230, driver->StorageReloadBatch(orphan));
  EXPECT_FALSE(driver->StorageGetManager(orphan));
  std::vector<_HVEXA*> orders;
  driver->GetChildList(handle, OrderSection, orders, nullptr);
  EXPECT_EQ(10042, driver->StorageReloadBatch(orders[0]));
}

TEST_F(DriverStorage, DeletingWithImagesMovesThemToTheDeleteFolder) {
  std::vector<_HVEXA*> frames;
  driver->GetChildList(batch, FrameSection, frames, nullptr);
  Set(frames[0], kImageID, "VRK://img.jpg");
  Set(frames[0], kThumbnail, "file://\\share\\thumb.jpg");
  velmora::test::WriteFileBytes(folders.Dir("Pict") / "img.jpg", "new");
  velmora::test::WriteFileBytes(folders.Dir("Pict") / "thumb.jpg", "t");
  // An older copy of the same name lies in the delete folder; the move has to replace it.
  velmora::test::WriteFileBytes(folders.Dir("Delete") / "img.jpg", "old");

  _HVEXA* handle = batch;
  EXPECT_EQ(0, driver->StorageDeleteBatch(handle, true));
  EXPECT_EQ(1, state->deletes);
  EXPECT_TRUE(driver->IsHandleValid(handle)) << "the batch stays in memory";
  EXPECT_FALSE(std::filesystem::exists(folders.Dir("Pict") / "img.jpg"));
  EXPECT_EQ("new", velmora::test::ReadFileBytes(folders.Dir("Delete") / "img.jpg"));
  EXPECT_TRUE(std::filesystem::exists(folders.Dir("Delete") / "thumb.jpg"));

  // The pictures are gone now: the batch's own deletion decides the result, the failed moves are
  // logged, and the copies already in the delete folder are kept.
  log.Clear();
  EXPECT_EQ(0, driver->StorageDeleteBatch(handle, true));
  EXPECT_EQ(2, state->deletes);
  EXPECT_EQ("new", velmora::test::ReadFileBytes(folders.Dir("Delete") / "img.jpg"));
  const std::vector<std::string> lines = log.Lines();
  // One line for the image and one for the thumbnail.
  EXPECT_EQ(2, std::count(lines.begin(), lines.end(), "VexaDriver::_DeleteImage: Failed, ErrorCode=-1"));
  state->failDelete = 1100;
  EXPECT_EQ(1100, driver->StorageDeleteBatch(handle, true)) << "the storage's code is the result";
  state->failDelete = 0;

  // An identifier that names no file moves nothing, least of all the picture folder.
  Set(frames[0], kImageID, "VRK://");
  // Nothing follows the last slash, so the file name is empty. Joined to the picture folder, it
  // would name the folder itself.
  Set(frames[0], kThumbnail, "VRK://server/");
  EXPECT_EQ(0, driver->StorageDeleteBatch(handle, true));
  EXPECT_TRUE(std::filesystem::is_directory(folders.Dir("Pict")));
  Set(frames[0], kImageID, "VRK://img.jpg");
  Set(frames[0], kThumbnail, "file://\\share\\thumb.jpg");

  // In trash mode pictures are removed outright; a missing one is no failure.
  VexaDriverVariableOptions trash;
  trash.SetTrashMode(true);
  driver->SetVariableOptions(trash);
  // Only the image is put back. The thumbnail stays missing, and the delete folder must keep "new"
  // instead of receiving "again".
  velmora::test::WriteFileBytes(folders.Dir("Pict") / "img.jpg", "again");
  EXPECT_EQ(0, driver->StorageDeleteBatch(handle, true));
  EXPECT_FALSE(std::filesystem::exists(folders.Dir("Pict") / "img.jpg"));
  EXPECT_EQ("new", velmora::test::ReadFileBytes(folders.Dir("Delete") / "img.jpg"));
}

// Picture ids come from the server in its batches: an id that would leave the picture folder,
// or take another picture for its own, deletes nothing; the batch is deleted all the same.
TEST_F(DriverStorage, DeletingRefusesIdsThatLeaveThePictureFolder) {
  namespace fs = std::filesystem;
  std::vector<_HVEXA*> frames;
  driver->GetChildList(batch, FrameSection, frames, nullptr);
  // Lies directly beside the picture folder, where "../x" would lead.
  const fs::path canary = folders.Dir("Pict").parent_path() / "x";
  velmora::test::WriteFileBytes(canary, "canary");
  // Pictures named like the last part of refused ids. Cutting "../x" down to "x" or "a/b" to "b"
  // would delete one of these instead.
  velmora::test::WriteFileBytes(folders.Dir("Pict") / "x", "inside");
  velmora::test::WriteFileBytes(folders.Dir("Pict") / "b", "inside");
  const std::string absolute = "FILE://" + canary.string();
  // With no thumbnail only the image id is tried, so one delete logs at most one failure.
  driver->DelAtty(frames[0], kThumbnail);
  for (const char* id : {"../x", "VRK://../x", "/etc/x", "VRK:///etc/x", "a/b", "a\\b", "", "VRK://",
                         "FILE://relative/x", "FILE:///dir/../x", absolute.c_str()}) {
    SCOPED_TRACE(id);
    Set(frames[0], kImageID, id);
    _HVEXA* handle = batch;
    const bool inFolder = std::string(id) == absolute;  // an absolute FILE path names its picture by file name
    log.Clear();
    EXPECT_EQ(0, driver->StorageDeleteBatch(handle, true));
    const std::vector<std::string> lines = log.Lines();
    EXPECT_EQ(inFolder ? 0 : 1, std::count(lines.begin(), lines.end(),
                                           "VexaDriver::_DeleteImage: Failed, ErrorCode=1001"));
    EXPECT_EQ("canary", velmora::test::ReadFileBytes(canary));
    EXPECT_TRUE(fs::exists(folders.Dir("Pict") / "b"));
    // This id did move x out of the picture folder. It is put back so that the check below holds
    // for the whole list.
    if (inFolder) velmora::test::WriteFileBytes(folders.Dir("Pict") / "x", "inside");
    EXPECT_TRUE(fs::exists(folders.Dir("Pict") / "x"));
  }
}

// Saving, reloading and deleting through another driver is done for the batch's own driver: its
// folders, its batch list.
TEST_F(DriverStorage, AnotherDriverStoresReloadsAndDeletesForTheBatchsOwnDriver) {
  SecondDriver other;
  namespace fs = std::filesystem;
  // Takes the place of the MemoryStorage from SetUp. The bare name ends up as job.b00 in the data
  // folder of the driver that owns the batch, not of the one called.
  ASSERT_EQ(0, other->StorageSetManager(batch, VexaStorage_File(u"job", true)));
  ASSERT_EQ(0, other->StorageSetAutoSave(batch, true));
  EXPECT_EQ(0, other->SetAtty(batch, kFilmWidth, 4));
  EXPECT_TRUE(fs::exists(folders.Dir("Data") / "job.b00"));
  EXPECT_FALSE(fs::exists(other.folders.Dir("Data") / "job.b00"));
  EXPECT_EQ(0, driver->GetRecordFlags(VFT_StateFlags, batch)) << "the save reset the state flags";

  _HVEXA* handle = batch;
  // The new batch belongs to the first driver and takes the old one's place there; the 4 comes
  // back from the file.
  ASSERT_EQ(0, other->StorageReloadBatch(handle));
  EXPECT_NE(batch, handle);
  EXPECT_TRUE(driver->IsHandleValid(handle));
  EXPECT_FALSE(other->IsHandleValid(handle));
  EXPECT_EQ(4, Int(handle, kFilmWidth));
  EXPECT_EQ(std::vector<_HVEXA*>{handle}, Batches());
  std::vector<_HVEXA*> otherBatches;
  EXPECT_EQ(0, other->GetChildList(nullptr, BatchSection, otherBatches, nullptr));
  EXPECT_TRUE(otherBatches.empty());

  std::vector<_HVEXA*> frames;
  ASSERT_EQ(0, other->GetChildList(handle, FrameSection, frames, nullptr));
  ASSERT_EQ(1u, frames.size());
  Set(frames[0], kImageID, "VRK://img.jpg");
  // The same name in both picture folders with different content, so the content tells whose
  // picture was moved.
  velmora::test::WriteFileBytes(folders.Dir("Pict") / "img.jpg", "ours");
  velmora::test::WriteFileBytes(other.folders.Dir("Pict") / "img.jpg", "theirs");
  EXPECT_EQ(0, other->StorageDeleteBatch(handle, true));
  EXPECT_EQ("ours", velmora::test::ReadFileBytes(folders.Dir("Delete") / "img.jpg"));
  EXPECT_EQ("theirs", velmora::test::ReadFileBytes(other.folders.Dir("Pict") / "img.jpg"));
  EXPECT_FALSE(fs::exists(folders.Dir("Data") / "job.b00"));
  EXPECT_TRUE(driver->IsHandleValid(handle)) << "the batch stays in memory";

  _HVEXA* deleted = handle;
  EXPECT_EQ(0, other->DeleteRecord(deleted));
  EXPECT_EQ(nullptr, deleted);
  EXPECT_TRUE(Batches().empty());
  // `handle` was not cleared, only the copy passed to DeleteRecord, and the owning driver refuses
  // it as dead.
  EXPECT_EQ(10031, driver->StorageWriteBatch(handle));
}

}  // namespace
}  // namespace vexatest
