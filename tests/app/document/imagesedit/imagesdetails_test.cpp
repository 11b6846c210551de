// Detail values and own fields of database images.
#include <gtest/gtest.h>

#include "imageseditfixture.h"

namespace {

// Works with one field of each storage kind: IG is a column of ImageDetails, IN is a row of
// ImageExtras found by its FieldID. Each test starts with IG at 'old' and without a row for IN.
class ImagesDetailsTest : public ImagesEditTest {
 protected:
  void SetUp() override {
    ImagesEditTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    // IF NOT EXISTS lets SetUp run again on a database that already has the column.
    Exec("ALTER TABLE ImageDetails ADD COLUMN IF NOT EXISTS `IeGrade` VARCHAR(64) NULL");
    CDetailFields fields;
    CDetailField column;
    column.ID = u"IG";
    column.Name = u"IeGrade";
    column.Scope = 0;
    fields.Add(column);
    CDetailField extra;
    extra.ID = u"IN";
    extra.Name = u"IeNote";
    fields.Add(extra);
    Impl().HoldDetailFields(CDetailsSettings::FIELDS_IMAGES, fields);
    Impl().ResetJobState();
    // Held a second time so that the fields are in place whatever the reset discards.
    Impl().HoldDetailFields(CDetailsSettings::FIELDS_IMAGES, fields);
    id = AddImage("Type,Number", "-2,1");
    Exec("INSERT INTO ImageDetails (ImageID,`IeGrade`) VALUES (" + Text(id) + ",'old')");
    // Record and index are read before the log is cleared, so that the tests count only their own
    // statements and the events carry index 1.
    Impl().LoadImageRecord(id);
    Impl().GetImageIndex(id);
    events.log.clear();
  }
  std::string Grade() { return Probe("SELECT IeGrade FROM ImageDetails WHERE ImageID=" + Text(id)); }
  // Gives "NULL" both for a missing row and for a null text; a test that must tell them apart
  // counts the rows.
  std::string Note() {
    return Probe("SELECT TextValue FROM ImageExtras WHERE FieldID='IN' AND ImageID=" + Text(id));
  }

  CObjectID id;
};

TEST_F(ImagesDetailsTest, AMissingColumnValueWritesNullAndEachChangedExtraIsAnnouncedAfterCommit) {
  // IG is left out on purpose. SetImageDetails takes the complete set of values, so a missing one
  // overwrites 'old' with null.
  CDetailValues values;
  values.SetValue(u"IN", _variant_t(u"hello"));
  Impl().SetImageDetails(id, values);
  EXPECT_EQ(Grade(), "NULL");
  EXPECT_EQ(Note(), "hello");
  EXPECT_EQ(_variant_t(Impl().LoadImageRecord(id).Values.GetValue(u"IN")), _variant_t(u"hello"));
  // Two values changed, IG to null and IN to "hello", and two events are expected.
  EXPECT_EQ(events.log, "changed " + Text(id) + " 1;changed " + Text(id) + " 1;");
}

TEST_F(ImagesDetailsTest, ARefusedExtraRollsBackTheColumnsAndLeavesRecordAndListenersAlone) {
  // Only the insert into ImageExtras fails. The column must still read 'old' afterwards, so both
  // tables have to be written in one transaction.
  RefuseWrites("BEFORE INSERT ON ImageExtras", id);
  CDetailValues values;
  values.SetValue(u"IG", _variant_t(u"new"));
  values.SetValue(u"IN", _variant_t(u"hello"));
  EXPECT_ANY_THROW(Impl().SetImageDetails(id, values));
  EXPECT_EQ(Grade(), "old");
  EXPECT_EQ(Note(), "NULL");
  // The cached record may take the new values only after the commit; otherwise it would differ
  // from the rolled-back row.
  EXPECT_EQ(_variant_t(Impl().LoadImageRecord(id).Values.GetValue(u"IG")), _variant_t(u"old"));
  EXPECT_EQ(events.log, "");
}

TEST_F(ImagesDetailsTest, OneValueIsWrittenOnlyWhenItChangesAndForAKnownField) {
  const int64_t before = Executions();
  // An equal value and an unknown field both end before any statement is sent, and without an
  // event.
  Impl().SetImageExtra(id, u"IG", _variant_t(u"old"));
  Impl().SetImageExtra(id, u"UNKNOWN", _variant_t(u"x"));
  EXPECT_EQ(Executions(), before);
  EXPECT_EQ(events.log, "");
  Impl().SetImageExtra(id, u"IN", _variant_t(u"note"));
  EXPECT_EQ(Note(), "note");
  // An empty variant deletes the row; it does not leave one with a null text.
  Impl().SetImageExtra(id, u"IN", _variant_t());
  EXPECT_EQ(Probe("SELECT COUNT(*) FROM ImageExtras WHERE FieldID='IN' AND ImageID=" + Text(id)), "0");
  EXPECT_EQ(events.log, "changed " + Text(id) + " 1;changed " + Text(id) + " 1;");
}

TEST_F(ImagesDetailsTest, OwnFieldsReplaceThoseNoLongerGivenAndAnEmptyListDeletesThemAll) {
  const std::string image = Text(id);
  // Rows with a FieldName are the image's own fields, rows with a FieldID belong to the fields
  // defined for the job. SetImageExtras may touch only the first kind, which the 'IN' row checks.
  Exec("INSERT INTO ImageExtras (ImageID,FieldName,TextValue) VALUES (" + image + ",'Bag','blue')");
  Exec("INSERT INTO ImageExtras (ImageID,FieldName,TextValue) VALUES (" + image + ",'Locker','seven')");
  Exec("INSERT INTO ImageExtras (ImageID,FieldID,TextValue) VALUES (" + image + ",'IN','kept')");

  CDetails own;
  CDetailField locker;
  locker.ID = u"Locker";
  locker.Name = u"Locker";
  // The stored value was the text 'seven'. As an integer it moves to IntegerValue, and TextValue
  // has to become null so that no old text remains beside the 7.
  locker.Type = DETAIL_TYPE_INTEGER;
  own.Fields.Add(locker);
  own.Values.SetValue(u"Locker", _variant_t(long(7)));
  Impl().SetImageExtras(id, own);
  EXPECT_EQ(Probe("SELECT CONCAT_WS(',',IFNULL(TextValue,'null'),IntegerValue) FROM ImageExtras WHERE "
                  "FieldName='Locker' AND ImageID=" +
                  image),
            "null,7");
  EXPECT_EQ(Probe("SELECT COUNT(*) FROM ImageExtras WHERE FieldName='Bag' AND ImageID=" + image), "0");
  EXPECT_TRUE(Impl().LoadImageRecord(id).OwnDetails.Fields.HasField(u"Locker"));

  Impl().SetImageExtras(id, CDetails());
  EXPECT_EQ(Probe("SELECT COUNT(*) FROM ImageExtras WHERE FieldName IS NOT NULL AND ImageID=" + image), "0");
  EXPECT_EQ(Note(), "kept");
  // One event for each call, however many rows it writes or deletes.
  EXPECT_EQ(events.log, "changed " + image + " 1;changed " + image + " 1;");
}

}  // namespace
