// Per-type image lists, indexes, the type cache, the look-ups of a database job and key renewal;
// and the ordered id list itself.
#include <gtest/gtest.h>

#include <stdexcept>

#include "document/orderedidlist.h"
#include "imagessqlfixture.h"

namespace {

std::vector<CObjectID> ImgIds(std::initializer_list<const char16_t*> ids) {
  std::vector<CObjectID> out;
  for (const char16_t* id : ids) out.emplace_back(id);
  return out;
}

TEST(OrderedIdList, InsertsShiftTheFollowingPositionsAndRepeatsChangeNothing) {
  OrderedIdList list;
  EXPECT_TRUE(list.stale);
  // The second "a" is ignored, so the appends leave a, c. Inserting b at 1 moves c to 2, and 3
  // equals the count by then, so d goes at the end. c is already held, so asking for it at 0
  // leaves it where it is.
  list.Append(u"a");
  list.Append(u"c");
  list.Append(u"a");
  list.InsertAt(1, u"b");
  list.InsertAt(3, u"d");
  list.InsertAt(0, u"c");
  EXPECT_EQ(list.ids, ImgIds({u"a", u"b", u"c", u"d"}));
  for (int i = 0; i < list.GetCount(); ++i) EXPECT_EQ(list.Find(list.ids[size_t(i)]), i);
  EXPECT_EQ(list.Find(u"x"), -1);
  // Position 9 lies beyond the four ids, and x is new, so the rule for repeats cannot hide the
  // range check.
  EXPECT_THROW(list.InsertAt(9, u"x"), std::out_of_range);

  // Removal as the images topic does it: erase, then shift the followers down.
  list.ids.erase(list.ids.begin() + 1);
  // The ids and the position map are separate. With b gone, c and d still map to 2 and 3 until the
  // shift from position 1 brings them to 1 and 2.
  list.positions.erase(u"b");
  list.ShiftPositions(1, false);
  for (int i = 0; i < list.GetCount(); ++i) EXPECT_EQ(list.Find(list.ids[size_t(i)]), i);
}

class ImagesListTest : public ImagesSqlTest {};

TEST_F(ImagesListTest, ListsFollowNumberThenIdAndIndexesAreOneBased) {
  // The rows go in out of order, and b1 and b2 share number 2, so that only their ids can decide
  // between them.
  const CObjectID c = AddImage("Type,Number", "-2,3");
  const CObjectID a = AddImage("Type,Number", "-2,1");
  const CObjectID b1 = AddImage("Type,Number", "-2,2");
  const CObjectID b2 = AddImage("Type,Number", "-2,2");
  const CObjectID g = AddImage("Type,Number", "-1,1");
  EXPECT_EQ(Impl().GetImagesOfType(-2), (std::vector<CObjectID>{a, b1, b2, c}));
  // c has number 3 and g number 1, yet c comes first: type outranks number.
  EXPECT_EQ(Impl().GetAllImages(), (std::vector<CObjectID>{a, b1, b2, c, g}));

  // Indexes count within the image's own type, so g is 1 again. An id without a row gives index 0
  // and type 0.
  struct {
    CObjectID id;
    int index;
    int32_t type;
  } indexes[] = {{a, 1, -2}, {b2, 3, -2}, {c, 4, -2}, {g, 1, -1}, {CObjectID(u"99999999"), 0, 0}};
  for (const auto& i : indexes) {
    EXPECT_EQ(Impl().GetImageIndex(i.id), i.index);
    EXPECT_EQ(Impl().GetImageType(i.id), i.type);
  }
  struct {
    int index;
    bool valid;
  } valid[] = {{0, false}, {1, true}, {4, true}, {5, false}, {-1, false}};
  for (const auto& v : valid) EXPECT_EQ(Impl().IsValidImageIndex(v.index, -2), v.valid) << v.index;
  EXPECT_EQ(Impl().GetImageAt(2, -2), b1);
  EXPECT_THROW(Impl().GetImageAt(0, -2), std::out_of_range);
  // Type -1 holds a single image, so index 2 is out of range there although it is valid for type
  // -2.
  EXPECT_THROW(Impl().GetImageAt(2, -1), std::out_of_range);

  // A list once read is not read again until it is marked stale.
  AddImage("Type,Number", "-2,0");
  EXPECT_EQ(Impl().GetImageList(-2).GetCount(), 4);
  Impl().GetImageList(-2).stale = true;
  EXPECT_EQ(Impl().GetImageList(-2).GetCount(), 5);
}

TEST_F(ImagesListTest, LookUpsStayInTheJobUnlessAskedAcrossJobs) {
  // Image keys are unique across the server: these carry a code of their own.
  const std::string code = CStringToUtf8(MakeRandomCode());
  const CString keyA = CStringFromUtf8("A" + code), keyB = CStringFromUtf8("B" + code);
  const CObjectID a =
      AddImage("Type,ImageGID,ImageKey,Filename,Name", "-2,'gid-a','A" + code + "','a1.jpg','a1'");
  // b and the row in the other job both repeat a's file name, so the look-up must filter by type
  // as well as by job to return one id.
  const CObjectID b = AddImage("Type,Filename,Name", "-1,'a1.jpg','a1'");
  Exec("INSERT INTO Jobs (Name,JobKey) VALUES ('Other " + Job() + "',RandomUserKey())");
  const std::string otherJob = Probe("SELECT JobID FROM Jobs WHERE Name='Other " + Job() + "'");
  Exec("INSERT INTO Images (JobID,Type,ImageKey,Filename,Name) VALUES (" + otherJob + ",-2,'B" + code +
       "','a1.jpg','a1')");
  const std::string elsewhere = Probe("SELECT ImageID FROM Images WHERE ImageKey='B" + code + "'");

  EXPECT_EQ(Impl().FindImageByGID("gid-a"), a);
  // An empty global id finds nothing, even though b was stored without one.
  EXPECT_TRUE(Impl().FindImageByGID("").IsEmpty());
  EXPECT_EQ(Impl().FindImageByKey(keyA), a);
  EXPECT_TRUE(Impl().FindImageByKey(keyB).IsEmpty());
  EXPECT_EQ(Impl().FindImageByKeyInAnyJob(keyB), CObjectID(CStringFromUtf8(elsewhere)));
  EXPECT_EQ(Impl().FindImageByFilename(u"a1.jpg", -2), (std::vector<CObjectID>{a}));
  EXPECT_EQ(Impl().FindImageByFilename(u"a1", -1), (std::vector<CObjectID>{b}));
  // The whole text counts as one file name, which no row holds.
  EXPECT_TRUE(Impl().FindImageByFilename(u"a1.jpg; DROP TABLE Images", -2).empty());
  EXPECT_EQ(Impl().GetImageJobID(CStringFromUtf8(elsewhere)), std::stoi(otherJob));
  EXPECT_EQ(Impl().GetImageJobID(u"99999999"), 0);
}

TEST_F(ImagesListTest, KeyRenewalWritesTheRowAndTheCachedRecord) {
  const CObjectID id = AddImage("Type,ImageKey", "-2,'OLDKEY'");
  // This read puts the record in the cache, so the later reads show that renewal updates it there
  // too.
  EXPECT_EQ(Impl().GetImageKey(id), CString(u"OLDKEY"));
  const CString first = Impl().SetImageKey(id);
  const CString second = Impl().SetImageKey(id);
  EXPECT_NE(first, second);
  EXPECT_EQ(Impl().GetImageKey(id), second);
  // An image that already has a key keeps it; only SetImageKey makes a new one.
  EXPECT_EQ(Impl().EnsureImageKey(id), second);
  EXPECT_EQ(Probe("SELECT ImageKey FROM Images WHERE ImageID=" + CStringToUtf8(id)), CStringToUtf8(second));
}

}  // namespace
