/*
 * Asks item, image, family and folder sources for named fields and compares the answers with a
 * small job that is filled anew for each test. A test adjusts the document, builds a source on it
 * and sends a qualifier, a name and sometimes a mode through Ask. An empty optional means the
 * source declined, which is not the same as an empty text. The expected values trace the search:
 * the record itself first, then its folder and that folder's parents, and the job last. Where
 * details change between questions a new source is built, except in the last test, which shows
 * that values once read are kept.
 */
#include <gtest/gtest.h>

#include "core/dateutils.h"
#include "pages/infosource/familyinfosource.h"
#include "pages/infosource/folderinfosource.h"
#include "pages/infosource/imageinfosource.h"
#include "pages/infosource/iteminfosource.h"
#include "recordjob.h"

using fakejob::Ask;
using fakejob::Document;
using fakejob::PreOrder;
using Answer = std::optional<std::u16string>;

namespace {

// googletest creates a new fixture object for each test, so a test may change doc freely without
// affecting the others.
class RecordSources : public ::testing::Test {
 protected:
  void SetUp() override { fakejob::FillJob(doc); }
  Document doc;
};

// ---- shared vocabulary ------------------------------------------------------------------

TEST_F(RecordSources, PaddedImageNumberFollowsTheJobsImageCount) {
  // The width is the number of digits in the image count: with 12 images index 2 becomes 02, with
  // 100 it becomes 002. A minus sign is not part of the width, so -1 of 12 gives -01. A count of 0
  // still prints the whole number.
  struct Case {
    int index, count;
    const char16_t* padded;
  } cases[] = {{2, 9, u"2"},   {2, 12, u"02"},   {2, 100, u"002"},
               {2, 99, u"02"}, {-1, 12, u"-01"}, {5, 0, u"5"}};
  for (const Case& c : cases) {
    // Image 100 is the one FillJob assigns to subject 10, so the subject's source sees the new
    // index.
    doc.images[u"100"].index = c.index;
    doc.imageCount = c.count;
    CItemInfoSource source(&doc, u"10");
    EXPECT_EQ(Ask(source, nullptr, u"imageno0"), Answer(c.padded)) << c.index << " of " << c.count;
  }
  // Without the trailing 0 in the field name the number comes back unpadded, with its sign.
  doc.images[u"100"].index = -1;
  CItemInfoSource source(&doc, u"10");
  EXPECT_EQ(Ask(source, nullptr, u"imageno"), Answer(u"-1"));
}

// Subject 10 has no image fields of its own; the answers come from image 100. The file name is the
// part of the path after the last backslash, and the two poses are joined with a semicolon and a
// space.
TEST_F(RecordSources, ImageFieldsOfTheSubjectsImage) {
  CItemInfoSource source(&doc, u"10");
  EXPECT_EQ(Ask(source, nullptr, u"imagetag"), Answer(u"IMG_0002"));
  EXPECT_EQ(Ask(source, nullptr, u"imagefilename"), Answer(u"IMG_0002.jpg"));
  EXPECT_EQ(Ask(source, nullptr, u"imagepathfilename"), Answer(u"C:\\shoot\\IMG_0002.jpg"));
  EXPECT_EQ(Ask(source, nullptr, u"pose"), Answer(u"Close; Full"));
  // A subject without an image leaves the names to the details and the document.
  CItemInfoSource solo(&doc, u"11");
  // Subject 11 has no image, no details and no folder, and the job has no such values, so the
  // search ends empty.
  EXPECT_EQ(Ask(solo, nullptr, u"imagetag"), std::nullopt);
  EXPECT_EQ(Ask(solo, nullptr, u"pose"), std::nullopt);
}

TEST_F(RecordSources, PreOrdersOnlyInNamedSetsLeaveTheUnsetFieldsToTheDetails) {
  PreOrder named;
  // A set name is what keeps this order away from the singular fields such as ordercost; the
  // plural ones such as orderscost still include it.
  named.set = u"A";
  named.codes = u"P1";
  named.description = u"Portrait pack";
  // COleCurrency takes whole units and ten-thousandths, so 12 and 5000 make 12.50.
  named.price = COleCurrency(12, 5000);
  // The key is the object kind, a colon and the record id, with kind 2 for subjects.
  doc.preOrders[u"2:10"] = {named};
  doc.subjects[u"10"].details.values[u"ordercost"] = u"cost from details";
  CItemInfoSource source(&doc, u"10");
  // With no order outside a set, the source passes the name on: ordercost is found in the details
  // planted above, while orderpaid has no value there and is declined.
  EXPECT_EQ(Ask(source, nullptr, u"ordercost"), Answer(u"cost from details"));
  EXPECT_EQ(Ask(source, nullptr, u"orderpaid"), std::nullopt);
  EXPECT_EQ(Ask(source, nullptr, u"ordercode"), std::nullopt);
  // The expected price goes through FormatCurrency as well, so the test does not depend on how
  // currency is written.
  const CString price = FormatCurrency(COleCurrency(12, 5000));
  EXPECT_EQ(Ask(source, nullptr, u"orderscost"), Answer(price.GetString()));
  EXPECT_EQ(Ask(source, nullptr, u"orderscode"), Answer(u"P1"));
  EXPECT_EQ(Ask(source, nullptr, u"packages"), Answer(u"Portrait pack"));
}

TEST_F(RecordSources, PreOrderOutsideEverySet) {
  // The set name is left empty, which makes this the order that the singular fields describe.
  PreOrder unset;
  unset.codes = u"P2";
  unset.description = u"Class pack";
  unset.price = COleCurrency(3, 0);
  unset.paid = true;
  unset.comment = u"call mum";
  doc.preOrders[u"2:10"] = {unset};
  // Retouch marks use the same kind and id key as the pre-orders.
  doc.retouch.insert(u"2:10");
  CItemInfoSource source(&doc, u"10");
  EXPECT_EQ(Ask(source, nullptr, u"ordercost"), Answer(FormatCurrency(COleCurrency(3, 0)).GetString()));
  EXPECT_EQ(Ask(source, nullptr, u"orderpaid"), Answer(u"1"));
  EXPECT_EQ(Ask(source, nullptr, u"package"), Answer(u"Class pack"));
  EXPECT_EQ(Ask(source, nullptr, u"ORDERCOMMENT"), Answer(u"call mum"));
  EXPECT_EQ(Ask(source, nullptr, u"retouch"), Answer(u"1"));
  EXPECT_EQ(Ask(source, nullptr, u"order"), Answer(u"file P2"));
  // The source built before this change answers with the new prefix, so the order text is worked
  // out when asked and not kept from the first question.
  doc.database = true;
  EXPECT_EQ(Ask(source, nullptr, u"order"), Answer(u"sql P2"));
  // A subject without a retouch mark answers 0 and does not decline.
  CItemInfoSource other(&doc, u"11");
  EXPECT_EQ(Ask(other, nullptr, u"retouch"), Answer(u"0"));
}

// An empty detail value counts as missing. For room the subject's empty text is skipped and folder
// 2 gives 12. For district both the subject and folder 2 are empty, so school 1 gives North before
// the job's own district is reached. Season exists only in the job.
TEST_F(RecordSources, EmptyDetailValuesFallToTheFolderAndItsParents) {
  CItemInfoSource source(&doc, u"10");
  EXPECT_EQ(Ask(source, nullptr, u"grade"), Answer(u"4"));
  EXPECT_EQ(Ask(source, nullptr, u"room"), Answer(u"12")) << "the subject's empty value is skipped";
  EXPECT_EQ(Ask(source, nullptr, u"district"), Answer(u"North")) << "the folder's empty value is skipped too";
  EXPECT_EQ(Ask(source, nullptr, u"season"), Answer(u"Spring"));
  EXPECT_EQ(Ask(source, nullptr, u"jobname"), Answer(u"Spring 26"));
  EXPECT_EQ(Ask(source, nullptr, u"nothing"), std::nullopt);
}

TEST_F(RecordSources, LoopingParentChainEndsTheWalk) {
  doc.folders[u"1"].parent = u"2";  // 2 -> 1 -> 2 ...
  doc.parentCallLimit = 1000;
  CItemInfoSource subject(&doc, u"10");
  // The value sits in folder 1, one step above the subject's folder, and must still be found
  // although the chain never ends by itself.
  EXPECT_EQ(Ask(subject, nullptr, u"motto"), Answer(u"Learn"));
  EXPECT_EQ(Ask(subject, nullptr, u"nothing"), std::nullopt);
  CFolderInfoSource folder(&doc, u"1");
  // Because of the loop, class 2 is now the parent of school 1, so the school finds the class's
  // room.
  EXPECT_EQ(Ask(folder, nullptr, u"room"), Answer(u"12"));
  EXPECT_EQ(Ask(folder, nullptr, u"nothing"), std::nullopt);
  // A folder that is its own parent is the shortest loop; family 21 lives in folder 3 and starts
  // its walk there.
  doc.folders[u"3"].parent = u"3";
  CFamilyInfoSource family(&doc, u"21");
  EXPECT_EQ(Ask(family, nullptr, u"nothing"), std::nullopt);
  // The limit applies to the calls counted over the whole test, so a walk has to stop soon after
  // it comes back to a folder it has seen.
  EXPECT_LT(doc.parentCalls, 20);
}

TEST_F(RecordSources, SourcesWithoutDocumentOrRecordDecline) {
  CItemInfoSource noDocument(nullptr, u"10");
  EXPECT_EQ(Ask(noDocument, nullptr, u"key"), std::nullopt);
  // An empty id declines even the job's fields, unlike the unknown id 99 below, which still
  // reaches them and answers its key as an empty text.
  CItemInfoSource noSubject(&doc, u"");
  EXPECT_EQ(Ask(noSubject, nullptr, u"jobname"), std::nullopt);
  CFamilyInfoSource noFamily(&doc, u"");
  EXPECT_EQ(Ask(noFamily, nullptr, u"jobname"), std::nullopt);
  // An unknown subject still answers its key fields and the job's.
  CItemInfoSource unknown(&doc, u"99");
  EXPECT_EQ(Ask(unknown, nullptr, u"key"), Answer(u""));
  EXPECT_EQ(Ask(unknown, nullptr, u"jobname"), Answer(u"Spring 26"));
  // Image sources differ from subject and family sources here: an empty image id still gets the
  // job's values.
  CImageInfoSource noImage(&doc, u"");
  EXPECT_EQ(Ask(noImage, nullptr, u"jobname"), Answer(u"Spring 26"));
}

// ---- image ------------------------------------------------------------------------------

TEST_F(RecordSources, ImageSpecialFields) {
  CImageInfoSource source(&doc, u"100");
  // The corrections text reorders the values that FillJob sets as 1, 0, -2, 5, -3, 10: the fourth
  // is written after I, the fifth after C, the first three after R, G and B, and the last after S.
  // Several names work with or without the image prefix. The name is joined from the firstname and
  // lastname details.
  struct Case {
    const char16_t* name;
    const char16_t* text;
  } cases[] = {{u"imagecorrections", u"I5C-3R1G0B-2S10"},
               {u"Corrections", u"I5C-3R1G0B-2S10"},
               {u"no", u"2"},
               {u"IMAGENO", u"2"},
               {u"tag", u"IMG_0002"},
               {u"filename", u"IMG_0002.jpg"},
               {u"pathfilename", u"C:\\shoot\\IMG_0002.jpg"},
               {u"folder", u"Class 4B"},
               {u"name", u"Img Two"},
               {u"motto", u"Learn"},
               {u"season", u"Spring"}};
  // The failure label takes three characters. The shortest name, "no", has two plus its
  // terminator, so the range stays inside the literal.
  for (const Case& c : cases)
    EXPECT_EQ(Ask(source, nullptr, c.name), Answer(c.text)) << std::string(c.name, c.name + 3);
  // Image 101 has no corrections set and answers zeros for the parts instead of declining.
  CImageInfoSource loose(&doc, u"101");
  EXPECT_EQ(Ask(loose, nullptr, u"corrections"), Answer(u"I0C0R0G0B0S0"));
  EXPECT_EQ(Ask(loose, nullptr, u"name"), Answer(u"")) << "answered even when empty";
}

TEST_F(RecordSources, ImageWithoutFolderLeavesFolderToTheJob) {
  CImageInfoSource loose(&doc, u"101");
  EXPECT_EQ(Ask(loose, nullptr, u"folder"), std::nullopt);
  doc.job.values[u"folder"] = u"job folder";
  // A new source is built after the job changes, so the result does not depend on what the first
  // one has already read.
  CImageInfoSource again(&doc, u"101");
  EXPECT_EQ(Ask(again, nullptr, u"folder"), Answer(u"job folder"));
}

TEST_F(RecordSources, ImageFolderQualifierAsksOnlyTheOwnFolder) {
  CImageInfoSource source(&doc, u"100");
  EXPECT_EQ(Ask(source, u"folder", u"room"), Answer(u"12"));
  EXPECT_EQ(Ask(source, u"Folder", u"motto"), std::nullopt) << "the parent is not walked";
  EXPECT_EQ(Ask(source, nullptr, u"motto"), Answer(u"Learn"));
  // The job does have a season, but an image source does not accept the file qualifier, while
  // subject, family and folder sources do.
  EXPECT_EQ(Ask(source, u"file", u"season"), std::nullopt);
  EXPECT_EQ(Ask(source, nullptr, u"tag", 1), std::nullopt) << "special fields are texts only";
}

// ---- subject ----------------------------------------------------------------------------

TEST_F(RecordSources, SubjectKeyFieldsComeFromDetailsOnlyInObjectMode) {
  // Details are planted under the same names as the stored fields, with different texts, so the
  // answer shows which of the two was used: mode 0 takes the stored field, mode 1 the detail.
  for (const char16_t* name : {u"key", u"folderkey", u"familykey", u"jobkey", u"height"})
    doc.subjects[u"10"].details.values[name] = CString(u"detail ") + name;
  CItemInfoSource source(&doc, u"10");
  struct Case {
    const char16_t* name;
    const char16_t* text;
  } cases[] = {{u"key", u"S-10"},
               {u"FolderKey", u"F-4B"},
               {u"familykey", u"FAM-20"},
               {u"JOBKEY", u"JOB-1"},
               {u"height", u"142"}};
  // The details were planted under lower-case names, so the expected text lowers the name too:
  // FolderKey in mode 1 gives "object:detail folderkey".
  for (const Case& c : cases) {
    EXPECT_EQ(Ask(source, nullptr, c.name, 0), Answer(c.text));
    EXPECT_EQ(Ask(source, nullptr, c.name, 1), Answer(u"object:detail " + fakejob::Lower(c.name)));
  }
  CItemInfoSource solo(&doc, u"11");
  EXPECT_EQ(Ask(solo, nullptr, u"familykey"), Answer(u"")) << "stored even when empty";
}

TEST_F(RecordSources, SubjectNamesInAnyCase) {
  CItemInfoSource source(&doc, u"10");
  EXPECT_EQ(Ask(source, nullptr, u"FOLDER"), Answer(u"Class 4B"));
  EXPECT_EQ(Ask(source, nullptr, u"Family"), Answer(u"Berg"));
  EXPECT_EQ(Ask(source, nullptr, u"Name"), Answer(u"Anna Berg"));
  CItemInfoSource solo(&doc, u"11");
  EXPECT_EQ(Ask(solo, nullptr, u"name"), Answer(u"Solo")) << "no space without a display name";
  EXPECT_EQ(Ask(solo, nullptr, u"folder"), std::nullopt);
  // A detail called name takes precedence over the name joined from the subject's two name parts.
  doc.subjects[u"10"].details.values[u"name"] = u"Named";
  CItemInfoSource named(&doc, u"10");
  EXPECT_EQ(Ask(named, nullptr, u"name"), Answer(u"Named"));
}

TEST_F(RecordSources, SubjectQualifiers) {
  CItemInfoSource source(&doc, u"10");
  EXPECT_EQ(Ask(source, u"family", u"phone"), Answer(u"555"));
  EXPECT_EQ(Ask(source, u"family", u"name"), Answer(u"Berg")) << "through the family source";
  EXPECT_EQ(Ask(source, u"FAMILY", u"set"), Answer(u"Siblings"));
  EXPECT_EQ(Ask(source, u"folder", u"room"), Answer(u"12"));
  EXPECT_EQ(Ask(source, u"folder", u"folder"), Answer(u"Class 4B")) << "through the folder source";
  EXPECT_EQ(Ask(source, u"folder", u"subjectscount"), Answer(u"1"));
  EXPECT_EQ(Ask(source, u"file", u"season"), Answer(u"Spring"));
  // The file qualifier asks the job alone: room exists in the subject's folder but not in the job.
  // An unknown qualifier declines as well, even for a name that would be found without one.
  EXPECT_EQ(Ask(source, u"file", u"room"), std::nullopt);
  EXPECT_EQ(Ask(source, u"shoot", u"room"), std::nullopt);
  CItemInfoSource solo(&doc, u"11");
  // Without a family or folder the qualified question is declined; it does not fall back to the
  // subject's own name.
  EXPECT_EQ(Ask(solo, u"family", u"name"), std::nullopt);
  EXPECT_EQ(Ask(solo, u"folder", u"name"), std::nullopt);
}

TEST_F(RecordSources, SubjectWithGivenImage) {
  // The third argument replaces the subject's own image 100 for the image fields.
  CItemInfoSource source(&doc, u"10", u"101");
  EXPECT_EQ(Ask(source, nullptr, u"imagetag"), Answer(u"IMG_0007"));
}

// ---- family -----------------------------------------------------------------------------

TEST_F(RecordSources, FamilyFields) {
  CFamilyInfoSource source(&doc, u"20");
  EXPECT_EQ(Ask(source, nullptr, u"family"), Answer(u"Berg"));
  EXPECT_EQ(Ask(source, nullptr, u"name"), Ask(source, nullptr, u"family"));
  EXPECT_EQ(Ask(source, nullptr, u"set"), Answer(u"Siblings"));
  EXPECT_EQ(Ask(source, nullptr, u"folder"), Answer(u"Class 4B"));
  EXPECT_EQ(Ask(source, nullptr, u"key"), Answer(u"FAM-20"));
  EXPECT_EQ(Ask(source, nullptr, u"familykey"), Answer(u"FAM-20"));
  EXPECT_EQ(Ask(source, nullptr, u"jobkey"), Answer(u"JOB-1"));
  EXPECT_EQ(Ask(source, nullptr, u"imagetag"), Answer(u"IMG_0002"));
  EXPECT_EQ(Ask(source, nullptr, u"phone"), Answer(u"555"));
  // The family's key is text for mode 0 only, and family 20 has no detail of that name to offer in
  // mode 1. Folder sources answer their key in both modes.
  EXPECT_EQ(Ask(source, nullptr, u"key", 1), std::nullopt);
}

TEST_F(RecordSources, FamilyOutsideEverySetLeavesSetToTheDetails) {
  // Family 21 has an empty set id, so the name set is treated as an ordinary detail and can be
  // answered by the job.
  CFamilyInfoSource lone(&doc, u"21");
  EXPECT_EQ(Ask(lone, nullptr, u"set"), std::nullopt);
  doc.job.values[u"set"] = u"job set";
  CFamilyInfoSource again(&doc, u"21");
  EXPECT_EQ(Ask(again, nullptr, u"set"), Answer(u"job set"));
}

TEST_F(RecordSources, FamilyFolderQualifierAsksOnlyTheOwnFolder) {
  CFamilyInfoSource source(&doc, u"20");
  // Without a qualifier the search climbs from folder 2 to school 1 and finds the motto; with the
  // folder qualifier it stops at folder 2.
  EXPECT_EQ(Ask(source, nullptr, u"motto"), Answer(u"Learn"));
  EXPECT_EQ(Ask(source, u"folder", u"motto"), std::nullopt);
  EXPECT_EQ(Ask(source, u"folder", u"room"), Answer(u"12"));
  EXPECT_EQ(Ask(source, u"family", u"phone"), Answer(u"555"));
  EXPECT_EQ(Ask(source, u"file", u"season"), Answer(u"Spring"));
  EXPECT_EQ(Ask(source, u"subject", u"season"), std::nullopt);
}

// ---- folder -----------------------------------------------------------------------------

TEST_F(RecordSources, FolderCounts) {
  // Subject 12 has folder 1 as its home and is only linked to folder 2. Folder 2 therefore counts
  // two subjects, 10 and 12, but one home subject. Family 21 does the same between folders 3 and
  // 2. School 1 counts just its own subject 12, not those of its classes.
  doc.subjects[u"12"] = {u"S-12", u"1", u"", u"", u"", u"", u"", {}};
  doc.folders[u"2"].linkedSubjects = {u"12"};
  doc.folders[u"2"].linkedFamilies = {u"21"};
  struct Case {
    const char16_t* folder;
    const char16_t* subjects;
    const char16_t* homeSubjects;
    const char16_t* families;
    const char16_t* homeFamilies;
  } cases[] = {
      {u"2", u"2", u"1", u"2", u"1"}, {u"3", u"0", u"0", u"1", u"1"}, {u"1", u"1", u"1", u"0", u"0"}};
  for (const Case& c : cases) {
    CFolderInfoSource source(&doc, c.folder);
    // The label prints the character code of the folder id, so folder 2 shows as 50.
    EXPECT_EQ(Ask(source, nullptr, u"subjectscount"), Answer(c.subjects)) << int(c.folder[0]);
    EXPECT_EQ(Ask(source, nullptr, u"homesubjectscount"), Answer(c.homeSubjects)) << int(c.folder[0]);
    EXPECT_EQ(Ask(source, nullptr, u"familiescount"), Answer(c.families)) << int(c.folder[0]);
    EXPECT_EQ(Ask(source, nullptr, u"HomeFamiliesCount"), Answer(c.homeFamilies)) << int(c.folder[0]);
  }
}

TEST_F(RecordSources, FolderNameAndKeysAnswerTextInEveryMode) {
  CFolderInfoSource source(&doc, u"2");
  for (int mode : {0, 1}) {
    EXPECT_EQ(Ask(source, nullptr, u"folder", mode), Answer(u"Class 4B"));
    EXPECT_EQ(Ask(source, nullptr, u"key", mode), Answer(u"F-4B"));
    EXPECT_EQ(Ask(source, nullptr, u"folderkey", mode), Answer(u"F-4B"));
  }
  EXPECT_EQ(Ask(source, nullptr, u"imagetag"), Answer(u"GROUP"));
  // The name field comes from the folder's details, while the folder field gives the stored name.
  EXPECT_EQ(Ask(source, nullptr, u"name"), Answer(u"4B by details"));
  EXPECT_EQ(Ask(source, nullptr, u"district"), Answer(u"North"));
  // A folder source declines the folder qualifier, although folder 2 itself has a room.
  EXPECT_EQ(Ask(source, u"folder", u"room"), std::nullopt);
  EXPECT_EQ(Ask(source, u"file", u"season"), Answer(u"Spring"));
  // An empty folder id is accepted here: the name is an empty text, and the count finds subject
  // 11, whose folder is empty.
  CFolderInfoSource none(&doc, u"");
  EXPECT_EQ(Ask(none, nullptr, u"folder"), Answer(u""));
  EXPECT_EQ(Ask(none, nullptr, u"subjectscount"), Answer(u"1")) << "the subjects without a folder";
}

TEST_F(RecordSources, DetailPairsAreSnapshotsTakenOnce) {
  CItemInfoSource source(&doc, u"10");
  // This first question has to come before the change, since it is what makes the source take its
  // copy of the details.
  EXPECT_EQ(Ask(source, nullptr, u"grade"), Answer(u"4"));
  doc.subjects[u"10"].details.values[u"grade"] = u"5";
  EXPECT_EQ(Ask(source, nullptr, u"grade"), Answer(u"4"));
}

}  // namespace
