// Image records of a database job loaded from the image tables: crops and trims, stored settings,
// flags, chroma keys, views, marks, detail values and extras, and the record cache.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/archive.h"
#include "imagessqlfixture.h"

namespace {

// One row of the crop test. The trims are SQL text so that NULL can be written as well as a
// number; wantTrim says whether the pair is expected to count.
struct CropCase {
  const char* name;
  const char* trimX;
  const char* trimY;
  double cropX, cropY, scale;
  double wantX, wantY, wantScale;
  bool wantTrim;
};

// The stored settings block as the images layer reads it back: orientation and flips, a table
// record (object id, name, '*', a 32-bit length and the object) and the sharpen values ('*',
// schema 0x0100, on, kernel, strength).
struct ImgStoredSettings {
  uint32_t orientation = 0;
  bool flipVertical = false, flipHorizontal = false, lutEmpty = false, sharpen = false;
  int16_t kernel = 0, strength = 0;
};

// Takes the record's settings block apart. The two archives are read strictly in the order the
// values were written, so a change to the stored layout has to be followed here step by step.
ImgStoredSettings ImgDecodeSettings(const CImageRecord& record) {
  const CImageStoredBlock& block = record.StoredBlock;
  ImgStoredSettings s;
  s.orientation = block.Value;
  s.flipVertical = block.Byte1 != 0;
  s.flipHorizontal = block.Byte2 != 0;
  ArchiveMemory lut(block.Lut.data(), int(block.Lut.size()));
  CObjectID lutId;
  CString lutName;
  // Both start with values that fail the check below, so a read that left them untouched could not
  // pass for an empty table.
  BYTE marker = 0;
  DWORD length = 1;
  ReadObjectID(lut, lutId);
  lut.ReadString(lutName);
  lut.ReadByte(marker);
  lut.ReadDword(length);
  // Besides empty fields, the position must have reached the end of the block: bytes left over
  // would mean a different layout.
  s.lutEmpty = lutId.IsEmpty() && lutName.IsEmpty() && marker == '*' && length == 0 &&
               lut.GetPosition() == block.Lut.size();
  ArchiveMemory sharpen(block.Sharpening.data(), int(block.Sharpening.size()));
  BYTE on = 0;
  sharpen.ReadByte(marker);
  EXPECT_EQ(marker, '*');
  EXPECT_EQ(sharpen.ReadSchema(), 0x0100);
  sharpen.ReadByte(on);
  sharpen.ReadWord(s.kernel);
  sharpen.ReadWord(s.strength);
  s.sharpen = on != 0;
  return s;
}

class ImagesLoadTest : public ImagesSqlTest {
 protected:
  // Two image detail fields: "IC" held in a column of ImageDetails whose name needs quoting, and
  // "IE", an integer held in ImageExtras.
  void HoldColumnAndExtraFields() {
    // A backtick inside a quoted name is doubled, so the column is really called Zi`Col. The table
    // outlives the job, and an earlier test may have added the column already.
    Exec("ALTER TABLE ImageDetails ADD COLUMN IF NOT EXISTS `Zi``Col` VARCHAR(64) NULL");
    CDetailFields fields;
    CDetailField column;
    column.ID = u"IC";
    column.Name = u"Zi`Col";
    column.Scope = 0;
    fields.Add(column);
    CDetailField extra;
    extra.ID = u"IE";
    extra.Name = u"Grade";
    extra.Type = DETAIL_TYPE_INTEGER;
    fields.Add(extra);
    Impl().HoldDetailFields(CDetailsSettings::FIELDS_IMAGES, fields);
    Impl().ResetJobState();
    // The fields are handed over again after the reset, so the tests run on a fresh job state that
    // still has them.
    Impl().HoldDetailFields(CDetailsSettings::FIELDS_IMAGES, fields);
  }
};

TEST_F(ImagesLoadTest, CropAndScaleAreRoundedAndClampedAndTakeTrimsOnlyInPairs) {
  // Values in range are rounded to two decimals: 0.123 becomes 0.12. As soon as one is out of
  // range, it alone is clamped and the others stay as stored: 1.6 becomes 1.5 while 0.123 and
  // 1.004 are kept. In the last case 0.144 is below the least scale, 0.15, so CropY stays 0.004
  // instead of rounding to 0. A trim counts only when both columns are set.
  const CropCase cases[] = {
      {"trim rounds", "3", "4", 0.123, 0, 1, 0.12, 0, 1, true},
      {"no trim rounds", "NULL", "NULL", 0.123, 0, 1, 0.12, 0, 1, false},
      {"one trim is none", "3", "NULL", 0.123, 0, 1, 0.12, 0, 1, false},
      {"out of range keeps others unrounded", "NULL", "NULL", 1.6, 0.123, 1.004, 1.5, 0.123, 1.004, false},
      {"trim and out of range", "3", "4", -1.6, 0.123, 0.1, -1.5, 0.123, 0.15, true},
      {"scale rounding below range clamps", "NULL", "NULL", 0, 0.004, 0.144, 0, 0.004, 0.15, false},
  };
  for (const CropCase& c : cases) {
    SCOPED_TRACE(c.name);
    const CObjectID id =
        AddImage("Type,TrimX,TrimY,CropX,CropY,Scale",
                 std::string("-2,") + c.trimX + "," + c.trimY + "," + std::to_string(c.cropX) + "," +
                     std::to_string(c.cropY) + "," + std::to_string(c.scale));
    const CCropScale cs = Impl().LoadImageRecord(id).CropScale;
    EXPECT_DOUBLE_EQ(cs.CropX, c.wantX);
    EXPECT_DOUBLE_EQ(cs.CropY, c.wantY);
    EXPECT_DOUBLE_EQ(cs.Scale, c.wantScale);
    EXPECT_EQ(cs.Flag, c.wantTrim);
    // Without a trim both values are 1, not 0 and not the half of the pair that was stored.
    EXPECT_EQ(cs.Value1, c.wantTrim ? 3 : 1);
    EXPECT_EQ(cs.Value2, c.wantTrim ? 4 : 1);
  }
}

TEST_F(ImagesLoadTest, StoredSettingsAreKeptInTheRecordsSettingsBlock) {
  // Orientation 3 is kept, while 7 and -1 both come back as 0. NULL sharpen columns give off,
  // kernel 3 and strength 100.
  struct {
    const char* values;
    uint32_t orientation;
    bool flipV, flipH, sharpen;
    int16_t kernel, strength;
  } cases[] = {
      {"7,1,0,1,5,60", 0, true, false, true, 5, 60},
      {"3,0,1,0,3,100", 3, false, true, false, 3, 100},
      {"-1,NULL,NULL,NULL,NULL,NULL", 0, false, false, false, 3, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.values);
    const CObjectID id =
        AddImage("Type,Orientation,FlipVertical,FlipHorizontal,SharpenOn,SharpenKernel,SharpenStrength",
                 std::string("-2,") + c.values);
    const CImageRecord& record = Impl().LoadImageRecord(id);
    // The block is present even for the row whose settings are all NULL or out of range; it then
    // holds the defaults.
    EXPECT_TRUE(record.Flags & CImageRecord::HasStoredBlock);
    const ImgStoredSettings o = ImgDecodeSettings(record);
    EXPECT_EQ(o.orientation, c.orientation);
    EXPECT_EQ(o.flipVertical, c.flipV);
    EXPECT_EQ(o.flipHorizontal, c.flipH);
    EXPECT_TRUE(o.lutEmpty);
    EXPECT_EQ(o.sharpen, c.sharpen);
    EXPECT_EQ(o.kernel, c.kernel);
    EXPECT_EQ(o.strength, c.strength);
  }
}

TEST_F(ImagesLoadTest, FlagsFollowTheThumbnailTheFileNameAndTheStatusColumns) {
  const std::string pngAlpha = "X'89504E470D0A1A0A0000000D4948445200000010000000100806'";  // colour type 6
  const std::string pngPlain = "X'89504E470D0A1A0A0000000D4948445200000010000000100802'";  // colour type 2
  // The same header cut off just before the colour type, so there is nothing to tell alpha by.
  const std::string png25 = "X'89504E470D0A1A0A0000000D49484452000000100000001008'";
  // The first bits follow two questions. 0x8000 is set once Filename is not NULL, even when it is
  // empty. 0x0001 is set when there is neither a thumbnail nor a file name with text in it, so the
  // row with an empty name gets both, and 'a.jpg' without a thumbnail gets 0x8000 alone. In the
  // status row each column adds one bit, and Preference 2 adds 0x20.
  struct {
    const char* name;
    std::string columns, values, thumbnail;  // thumbnail: "" no ImageBitmaps row
    int32_t want;
  } cases[] = {
      {"no thumbnail no file", "Type", "-2", "", 0x0001},
      {"NULL thumbnail, empty file name", "Type,Filename", "-2,''", "NULL", 0x0001 | 0x8000},
      {"alpha png", "Type", "-2", pngAlpha, 0x0800},
      {"plain png", "Type", "-2", pngPlain, 0},
      {"short png never has alpha", "Type", "-2", png25, 0},
      {"file without thumbnail", "Type,Path,Filename", "-2,'C:\\\\p','a.jpg'", "", 0x8000},
      {"status", "Type,Filename,IsOff,IsTagged,IsDuplicate,IsInLab,MaskOn,BackgroundOn,Preference",
       "-2,'a.jpg',1,1,1,1,1,1,2", "", 0x8000 | 0x2 | 0x4 | 0x8 | 0x100 | 0x200 | 0x400 | 0x20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CObjectID id = AddImage(c.columns, c.values);
    if (!c.thumbnail.empty())
      Exec("INSERT INTO ImageBitmaps (ImageID,Thumbnail) VALUES (" + CStringToUtf8(id) + "," + c.thumbnail +
           ")");
    // The settings block's bit is masked out because it has a test of its own.
    EXPECT_EQ(Impl().LoadImageRecord(id).Flags & ~CImageRecord::HasStoredBlock, c.want);
  }
  // Preference is one choice and not a set of bits: 2 answers yes for 2 only, and 3 stays false.
  const CObjectID preference = AddImage("Type,Preference", "-2,2");
  EXPECT_FALSE(Impl().GetImagePreference0(preference));
  EXPECT_FALSE(Impl().GetImagePreference1(preference));
  EXPECT_TRUE(Impl().GetImagePreference2(preference));
  EXPECT_FALSE(Impl().GetImagePreference3(preference));
}

TEST_F(ImagesLoadTest, PathsJoinTheFolderAndTheFileNames) {
  // The C++ literal leaves two backslashes in the statement, which the server reads as one, so the
  // stored folder is C:\shoot.
  const CObjectID withFolder = AddImage("Type,Path,Filename", "-2,'C:\\\\shoot','a1.jpg'");
  Exec("INSERT INTO ImageMasks (ImageID,Filename) VALUES (" + CStringToUtf8(withFolder) + ",'a1_mask.png')");
  const CObjectID bare = AddImage("Type,Path,Filename", "-2,NULL,'b.jpg'");
  EXPECT_EQ(Impl().GetImageName(withFolder), CString(u"C:\\shoot\\a1.jpg"));
  // The mask row holds a bare file name; its folder is the one of the image.
  EXPECT_EQ(Impl().LoadImageRecord(withFolder).MaskFile, CString(u"C:\\shoot\\a1_mask.png"));
  // With a NULL folder the name stands alone, without a leading separator.
  EXPECT_EQ(Impl().GetImageName(bare), CString(u"b.jpg"));
  // The flag decides whether both names keep their extensions.
  EXPECT_EQ(Impl().GetImageFileNames(withFolder, true),
            std::make_pair(CString(u"a1.jpg"), CString(u"a1_mask.png")));
  EXPECT_EQ(Impl().GetImageFileNames(withFolder, false), std::make_pair(CString(u"a1"), CString(u"a1_mask")));
}

TEST_F(ImagesLoadTest, AnIdWithoutARowIsCachedWithDefaultsAndAskedOnce) {
  const CImageRecord& record = Impl().LoadImageRecord(u"987654321");
  EXPECT_EQ(record.ID, CObjectID(u"987654321"));
  EXPECT_EQ(record.Type, 0);
  EXPECT_TRUE(record.Key.IsEmpty());
  EXPECT_TRUE(record.Path.IsEmpty());
  EXPECT_EQ(record.Flags, 0);
  EXPECT_FALSE(record.Head.Present);
  const int64_t before = Executions();
  // The same address shows that the second call returned the cached record instead of building
  // another.
  EXPECT_EQ(&Impl().LoadImageRecord(u"987654321"), &record);
  EXPECT_EQ(Impl().GetImageType(u"987654321"), 0);
  // The record came from the cache; the one execution belongs to GetImageType, which keeps its own
  // cache and does not look into the record.
  EXPECT_EQ(Executions(), before + 1);

  // A dropped record and type are read again.
  // Image keys are unique across the server: these carry a code of their own.
  const std::string first = "F" + CStringToUtf8(MakeRandomCode()), second = "S" + first.substr(1);
  const CObjectID id = AddImage("Type,ImageKey", "-1,'" + first + "'");
  EXPECT_EQ(Impl().GetImageKey(id), CStringFromUtf8(first));
  // The type has to be read before the update, or the check after the drop would not show that a
  // cached type was discarded.
  EXPECT_EQ(Impl().GetImageType(id), -1);
  Exec("UPDATE Images SET ImageKey='" + second + "',Type=-2 WHERE ImageID=" + CStringToUtf8(id));
  // The update went straight to the table, so the cached record still answers with the old key.
  EXPECT_EQ(Impl().GetImageKey(id), CStringFromUtf8(first));
  Impl().DropImageRecord(id);
  EXPECT_EQ(Impl().GetImageKey(id), CStringFromUtf8(second));
  EXPECT_EQ(Impl().GetImageType(id), -2);
}

TEST_F(ImagesLoadTest, ViewsAreClampedButNotRoundedAndMarksKeepTheirNulls) {
  const CObjectID id = AddImage("Type,CropX,Scale", "-2,0.5,2");
  Exec("INSERT INTO ImageViewSets (JobID,Code,ImageViewKey) VALUES (" + Job() + ",'Close',RandomUserKey())");
  const std::string view =
      Probe("SELECT ImageViewID FROM ImageViewSets WHERE JobID=" + Job() + " AND Code='Close'");
  Exec("INSERT INTO ImageViews (ImageViewID,ImageID,Scale,CropX,CropY) VALUES (" + view + "," +
       CStringToUtf8(id) + ",0.1,0.123,NULL)");
  Exec("INSERT INTO ImageMarks (ImageID,Head,Feet,Navel) VALUES (" + CStringToUtf8(id) + ",0.25,NULL,0.75)");

  const CCropScale inView = Impl().GetImageViewCropScale(id, CStringFromUtf8(view));
  // The scale 0.1 is raised to 0.15, 0.123 keeps its third decimal, and the NULL CropY reads as 0.
  EXPECT_DOUBLE_EQ(inView.Scale, 0.15);
  EXPECT_DOUBLE_EQ(inView.CropX, 0.123);
  EXPECT_DOUBLE_EQ(inView.CropY, 0.0);
  EXPECT_FALSE(inView.Flag);

  CImageMark head, feet, navel;
  Impl().GetImageMarks(id, head, feet, navel);
  // A mark carries its value and whether it is set, so NULL stays distinct from a mark at 0.
  EXPECT_EQ(head, (CImageMark{0.25, true}));
  EXPECT_EQ(feet, CImageMark());
  EXPECT_EQ(navel, (CImageMark{0.75, true}));

  // A view the image has no row for: the identity; combined, the image's own crop without trim.
  const CCropScale none = Impl().GetImageViewCropScale(id, u"424242");
  EXPECT_EQ(none, CCropScale());
  const CCropScale combined = Impl().GetImageCropScale(id, u"424242");
  EXPECT_DOUBLE_EQ(combined.CropX, 0.5);
  EXPECT_DOUBLE_EQ(combined.Scale, 2.0);
  const CCropScale both = Impl().GetImageCropScale(id, CStringFromUtf8(view));
  // The crops add up to 0.5 + 0.123 = 0.623, expected as 0.62, and the scales multiply after the
  // view's was clamped: 2 * 0.15 = 0.3.
  EXPECT_DOUBLE_EQ(both.CropX, 0.62);
  EXPECT_DOUBLE_EQ(both.Scale, 0.3);
}

TEST_F(ImagesLoadTest, TheOwnCropTakesTheTypeTrimOnlyWhenItHasNone) {
  // The trim is stored for type -1 only, so the image of type -2 below must come back without one.
  Exec("INSERT INTO ImageTrims (JobID,ImageType,IsOn,X,Y) VALUES (" + Job() + ",-1,1,5,7)");
  const CObjectID plain = AddImage("Type", "-1");
  const CObjectID trimmed = AddImage("Type,TrimX,TrimY", "-1,2,3");
  const CObjectID other = AddImage("Type", "-2");
  // An empty view id asks for the image's own crop. This image has no trim, so it takes the type's
  // 5 and 7, while the next keeps its own 2 and 3.
  const CCropScale a = Impl().GetImageViewCropScale(plain, CString());
  EXPECT_TRUE(a.Flag);
  EXPECT_EQ(std::make_pair(a.Value1, a.Value2), std::make_pair(5, 7));
  const CCropScale b = Impl().GetImageViewCropScale(trimmed, CString());
  EXPECT_EQ(std::make_pair(b.Value1, b.Value2), std::make_pair(2, 3));
  EXPECT_FALSE(Impl().GetImageViewCropScale(other, CString()).Flag);
  // The record itself keeps what the row holds.
  EXPECT_FALSE(Impl().LoadImageRecord(plain).CropScale.Flag);
}

TEST_F(ImagesLoadTest, DetailColumnsAndExtrasFillTheValues) {
  HoldColumnAndExtraFields();

  const CObjectID id = AddImage();
  const std::string image = CStringToUtf8(id);
  Exec("INSERT INTO ImageDetails (ImageID,`Zi``Col`) VALUES (" + image + ",'from column')");
  // The row has both a text and an integer. The text is the one expected below, although the field
  // is declared as an integer.
  Exec("INSERT INTO ImageExtras (ImageID,FieldID,TextValue,IntegerValue) VALUES (" + image +
       ",'IE','text',7)");
  // No held field has this id, so the row yields no value.
  Exec("INSERT INTO ImageExtras (ImageID,FieldID,TextValue) VALUES (" + image + ",'GONE','x')");
  // IC is held in a column of ImageDetails, so a row in the extras under its id must not replace
  // the column's value.
  Exec("INSERT INTO ImageExtras (ImageID,FieldID,TextValue) VALUES (" + image + ",'IC','not the column')");
  // Rows with a name instead of a field id become the image's own details, which GetImageDetails
  // returns apart from the job's fields.
  Exec("INSERT INTO ImageExtras (ImageID,FieldName,IntegerValue) VALUES (" + image + ",'Locker',5)");
  Exec("INSERT INTO ImageExtras (ImageID,FieldName) VALUES (" + image + ",'Empty')");

  const CDetailValues values = Impl().GetImageDetailFields(id);
  EXPECT_EQ(_variant_t(values.GetValue(u"IC")), _variant_t(u"from column"));
  EXPECT_EQ(_variant_t(values.GetValue(u"IE")), _variant_t(u"text"));
  EXPECT_FALSE(values.Exists(u"GONE"));
  EXPECT_EQ(values.GetCount(), 2);

  const CDetails own = Impl().GetImageDetails(id);
  ASSERT_TRUE(own.Fields.HasField(u"Locker"));
  // The own field is of type text even though its value was stored as an integer; the value still
  // converts to 5.
  EXPECT_EQ(own.Fields.GetField(u"Locker").Type, DETAIL_TYPE_TEXT);
  EXPECT_EQ(long(_variant_t(own.Values.GetValue(u"Locker"))), 5);
  // A row without any value still creates the field, but no entry among the values.
  EXPECT_TRUE(own.Fields.HasField(u"Empty"));
  EXPECT_FALSE(own.Values.Exists(u"Empty"));
}

// Compares two records member by member, so that a failure names the member that differs.
void ExpectSameRecord(const CImageRecord& a, const CImageRecord& b) {
  EXPECT_EQ(a.ID, b.ID);
  EXPECT_EQ(a.GID, b.GID);
  EXPECT_EQ(a.Type, b.Type);
  EXPECT_EQ(a.Key, b.Key);
  EXPECT_EQ(a.Path, b.Path);
  EXPECT_EQ(a.MaskFile, b.MaskFile);
  EXPECT_EQ(a.Flags, b.Flags);
  EXPECT_EQ(a.Rotate, b.Rotate);
  EXPECT_EQ(a.CropScale, b.CropScale);
  EXPECT_EQ(a.ColorCorrect, b.ColorCorrect);
  EXPECT_TRUE(a.ChromaKey == b.ChromaKey);
  EXPECT_EQ(a.ViewCropScale.Get(), b.ViewCropScale.Get());
  EXPECT_EQ(a.Head, b.Head);
  EXPECT_EQ(a.Feet, b.Feet);
  EXPECT_EQ(a.Navel, b.Navel);
  EXPECT_TRUE(a.Values.GetMap() == b.Values.GetMap());
  EXPECT_TRUE(a.OwnDetails.Values.GetMap() == b.OwnDetails.Values.GetMap());
  // The loop below indexes both lists with one counter, so unequal counts must stop here. The
  // assertion leaves only this function; the caller's loop goes on.
  ASSERT_EQ(a.OwnDetails.Fields.GetCount(), b.OwnDetails.Fields.GetCount());
  for (int i = 0; i < a.OwnDetails.Fields.GetCount(); ++i)
    EXPECT_EQ(a.OwnDetails.Fields.GetAt(i).Name, b.OwnDetails.Fields.GetAt(i).Name) << i;
  EXPECT_EQ(a.StoredBlock.Value, b.StoredBlock.Value);
  EXPECT_EQ(a.StoredBlock.Lut, b.StoredBlock.Lut);
  EXPECT_EQ(a.StoredBlock.Sharpening, b.StoredBlock.Sharpening);
}

// A miss on an image of a listed type reads the records of the list from it on in one pass of
// the four statements; each record equals the one read for its image alone.
TEST_F(ImagesLoadTest, RecordsReadWithTheirListEqualRecordsReadAlone) {
  HoldColumnAndExtraFields();
  Exec("INSERT INTO ImageViewSets (JobID,Code,ImageViewKey) VALUES (" + Job() + ",'Close',RandomUserKey())");
  const std::string view =
      Probe("SELECT ImageViewID FROM ImageViewSets WHERE JobID=" + Job() + " AND Code='Close'");

  // The numbers run against the order of insertion: the list must come out as bare, keyed, masked,
  // rich, and the indexes into together below rely on that.
  const std::string rich = CStringToUtf8(AddImage(
      "Type,Number,Path,Filename,CropX,Scale,TrimX,TrimY,Orientation,IsTagged,Preference,CcRed,ImageGID",
      "-2,4,'C:\\\\shoot','a.jpg',0.123,1.2,3,4,2,1,2,9,'short'"));
  const std::string bare = CStringToUtf8(AddImage("Type,Number", "-2,1"));
  const std::string otherType = CStringToUtf8(AddImage("Type,Number", "-1,2"));
  const std::string masked = CStringToUtf8(AddImage("Type,Number,Orientation,MaskOn", "-2,3,7,1"));
  const std::string keyed = CStringToUtf8(AddImage("Type,Number,Filename,CropY", "-2,2,'d.jpg',1.6"));
  Exec("INSERT INTO ImageDetails (ImageID,`Zi``Col`) VALUES (" + rich + ",'col')");
  Exec("INSERT INTO ImageExtras (ImageID,FieldID,TextValue,IntegerValue) VALUES (" + rich + ",'IE','t',7)");
  Exec("INSERT INTO ImageExtras (ImageID,FieldName,IntegerValue) VALUES (" + rich + ",'Locker',5)");
  Exec("INSERT INTO ImageExtras (ImageID,FieldName,TextValue) VALUES (" + rich + ",'Bus','12')");
  Exec("INSERT INTO ImageExtras (ImageID,FieldName,FloatValue) VALUES (" + masked + ",'Row',2.5)");
  Exec("INSERT INTO ImageViews (ImageViewID,ImageID,Scale,CropX) VALUES (" + view + "," + rich + ",0.1,0.2)");
  Exec("INSERT INTO ImageViews (ImageViewID,ImageID,Scale) VALUES (" + view + "," + keyed + ",3)");
  Exec("INSERT INTO ImageMarks (ImageID,Head,Feet) VALUES (" + rich + ",0.2,0.8)");
  Exec("INSERT INTO ImageMarks (ImageID,Navel) VALUES (" + masked + ",0.5)");
  Exec("INSERT INTO ImageChromaKeys (ImageID,IsOn,Profile,Opaque) VALUES (" + keyed + ",1,'" +
       std::string(PackText("studio").GetString()) + "','" + std::string(PackText("1 2 3 4 5").GetString()) +
       "')");
  Exec("INSERT INTO ImageBitmaps (ImageID,Thumbnail) VALUES (" + masked + ",REPEAT('x',40))");

  // Reading the list first keeps its own statement out of the count, and lets the first miss below
  // find the list it loads along with.
  const std::vector<CObjectID> ids = Impl().GetImageList(-2).ids;
  ASSERT_EQ(ids,
            (std::vector<CObjectID>{CObjectID(CStringFromUtf8(bare)), CObjectID(CStringFromUtf8(keyed)),
                                    CObjectID(CStringFromUtf8(masked)), CObjectID(CStringFromUtf8(rich))}));
  // Writes still waiting for their timer would be counted whenever it fires (on a slow run, here).
  Impl().FlushPendingWrites();
  const int64_t before = Executions();
  std::vector<CImageRecord> together;
  // The records are copied because the cached ones are dropped and read again below.
  for (const CObjectID& id : ids) together.push_back(Impl().LoadImageRecord(id));
  // Four statements for four images and not four for each: the first load fetches all the records,
  // and the other three calls find theirs in the cache.
  EXPECT_EQ(Executions(), before + 4);
  EXPECT_EQ(Impl().LoadImageRecord(CStringFromUtf8(otherType)).Type, -1);

  for (size_t i = 0; i < ids.size(); ++i) {
    SCOPED_TRACE(CStringToUtf8(ids[i]));
    // Only this record is dropped, so loading it again must cost the same four statements and give
    // the same content.
    Impl().DropImageRecord(ids[i]);
    Impl().FlushPendingWrites();
    const int64_t alone = Executions();
    ExpectSameRecord(Impl().LoadImageRecord(ids[i]), together[i]);
    EXPECT_EQ(Executions(), alone + 4);
  }
  // What each record holds, so that the comparison above covers every table.
  EXPECT_EQ(together[3].OwnDetails.Fields.GetCount(), 2);
  EXPECT_EQ(together[3].Values.GetCount(), 2);
  EXPECT_TRUE(together[3].CropScale.Flag);
  // The stored global id 'short' was replaced by a derived one of 22 characters.
  EXPECT_EQ(together[3].GID.GetLength(), 22);
  EXPECT_EQ(together[3].Head, (CImageMark{0.2, true}));
  EXPECT_EQ(together[3].ViewCropScale.Get().size(), 1u);
  EXPECT_EQ(together[1].ChromaKey.Opaque.size(), 1u);
  EXPECT_DOUBLE_EQ(together[1].CropScale.CropY, 1.5);
  EXPECT_EQ(together[2].Navel, (CImageMark{0.5, true}));
  EXPECT_EQ(together[2].OwnDetails.Fields.GetCount(), 1);
  // The image has neither thumbnail nor file name, which gives 0x0001; the other bit is that of
  // the settings block, present without any stored setting.
  EXPECT_EQ(together[0].Flags, 0x0001 | 0x2000);
}

// The opaque text is a run of numbers in groups of five. The first case has three groups, and the
// expected 2 fits those beginning with 1 and 2, the one beginning with 0 being left out; the group
// beginning with -1 in the second case gives none either. A profile that is no base64 is taken as
// it stands, whereas 'AAAA' decodes but does not unpack and so becomes empty.
TEST_F(ImagesLoadTest, ChromaKeysLoadAsProfileKeysFromPackedTexts) {
  struct {
    const char* name;
    std::string profile, opaque;
    bool on;
    CStringA wantProfile;
    size_t wantRegions;
  } cases[] = {
      {"packed", "'" + std::string(PackText("studio blue").GetString()) + "'",
       "'" + std::string(PackText(" 1 2 3 4 5 0 6 7 8 9 2 1 1 1 1").GetString()) + "'", true, "studio blue",
       2},
      {"not base64 is kept", "'plain*profile'", "' -1 0 0 0 0'", false, "plain*profile", 0},
      {"base64 of no zlib stream", "'AAAA'", "NULL", true, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CObjectID id = AddImage();
    Exec("INSERT INTO ImageChromaKeys (ImageID,IsOn,Profile,Opaque) VALUES (" + CStringToUtf8(id) + "," +
         (c.on ? "1" : "0") + "," + c.profile + "," + c.opaque + ")");
    const CChromaKey key = Impl().GetImageChromaKey(id);
    // The row has no column for the mode or for Param3, so these are the same in each case.
    EXPECT_EQ(key.Mode, 1);
    EXPECT_EQ(key.On, c.on);
    EXPECT_EQ(key.Profile, c.wantProfile);
    EXPECT_EQ(key.Opaque.size(), c.wantRegions);
    EXPECT_TRUE(key.Garbage.empty());
    EXPECT_EQ(key.Param3, 10);
  }
}

TEST(ImagesPackedText, RoundTripsAndGrowsForWellCompressedTexts) {
  const CStringA empty;
  EXPECT_TRUE(PackText(empty).IsEmpty());
  EXPECT_TRUE(UnpackText(empty).IsEmpty());
  // 200,000 repeated characters pack far below a sixteenth of their size.
  const CStringA long_text(std::string(200000, 'k').c_str());
  const CStringA packed = PackText(long_text);
  // The ratio matters for UnpackText: output space of sixteen times the packed size would be too
  // small here, so the round trip passes only if it can grow.
  EXPECT_LT(packed.GetLength() * 16, long_text.GetLength());
  // These two base64 signs must not appear in a packed text.
  EXPECT_EQ(packed.Find('+'), -1);
  EXPECT_EQ(packed.Find('/'), -1);
  EXPECT_EQ(UnpackText(packed), long_text);
  // A stream cut short is no complete zlib stream.
  EXPECT_TRUE(UnpackText(PackText("cut short").Left(8)).IsEmpty());
}

TEST_F(ImagesLoadTest, GlobalIdsAreDerivedOnceAndKeptInTheCache) {
  // A stored id of 22 characters is used as it is; 'short' and a missing one are each replaced by
  // a derived id of that length.
  const CObjectID stored = AddImage("Type,ImageGID", "-2,'abcdefghijklmnopqrstuv'");
  const CObjectID other = AddImage("Type,ImageGID", "-2,'short'");
  const CObjectID none = AddImage();
  EXPECT_EQ(Impl().GetImageGID(stored), CStringA("abcdefghijklmnopqrstuv"));
  const CStringA digest = Impl().GetImageGID(other);
  EXPECT_EQ(digest.GetLength(), 22);
  EXPECT_NE(digest, CStringA("short"));
  const CStringA derived = Impl().GetImageGID(none);
  EXPECT_EQ(derived.GetLength(), 22);
  // The count is taken after the first call, so the repeated one must be answered without a
  // statement.
  const int64_t before = Executions();
  EXPECT_EQ(Impl().GetImageGID(none), derived);
  EXPECT_EQ(Executions(), before);
  // The derived id lives in the cache only; the row still holds NULL.
  EXPECT_EQ(Probe("SELECT ImageGID FROM Images WHERE ImageID=" + CStringToUtf8(none)), "NULL");
}

}  // namespace
