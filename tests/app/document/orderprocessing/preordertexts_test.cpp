// The pre-order codes, summary and description of an object, built by the document over the
// pre-orders that a back end hands out; the same for either kind of job.
#include <gtest/gtest.h>

#include <stdexcept>

#include "../fakesubjects.h"

namespace {

// A back end holding pre-orders as given, with order-set names and a price list.
class PreOrderTextsBackEnd : public CFakeSubjectsBackEnd {
 public:
  using CFakeSubjectsBackEnd::CFakeSubjectsBackEnd;

  // The whole map is handed back whatever object is asked about, so a test that adds pre-orders
  // for one subject would see them for another one too.
  CPreOrderGroups GetPreOrderGroups(const CTypedObjectID&) override {
    if (failGroups) throw std::runtime_error("lost connection");
    return groups;
  }
  // The customer comes first in the parameters but second in the map key, so the two are swapped
  // here. A pair that was not added answers an empty map, and failGroups has no effect on this
  // call.
  CPreOrderIdMap GetPreOrderItems(const CTypedObjectID&, const CString& customerID,
                                  const CString& setID) override {
    auto it = groups.find({CObjectID(setID), CObjectID(customerID)});
    return it == groups.end() ? CPreOrderIdMap() : it->second;
  }
  CIdList GetOrderSets() override {
    CIdList sets;
    // The ids come out in the order of the map's keys and not in the order a test lists them,
    // which fixes where each set stands in a summary of several sets.
    for (const auto& [id, name] : setNames) sets.push_back(id);
    return sets;
  }
  CString GetOrderSetName(const CString& set) override {
    if (failNames) throw std::runtime_error("lost connection");
    // A set without an entry in setNames throws std::out_of_range here, so a test has to name each
    // set whose name the document will ask for.
    return setNames.at(CObjectID(set));
  }
  // A reference to the member is returned, so a package added in the middle of a test is seen by
  // the next call without building the document again.
  const CPackages& GetPackageList() override { return packages; }

  CPreOrderGroups groups;
  std::map<CObjectID, CString> setNames;
  CPackages packages;
  // Two separate switches, because the document treats the failures differently: lost groups give
  // empty texts, while a lost set name reaches the caller.
  bool failGroups = false;
  bool failNames = false;
};

// The copies come before the options here, unlike in the constructor, so that the frequent case
// without options can leave them out.
CPreOrderItem Item(const char16_t* code, int copies, const char16_t* options = u"") {
  return CPreOrderItem(u"", code, options, copies);
}

// An item of one copy with no package code, so that the texts can come from its contents alone.
CPreOrderItem Components(std::initializer_list<CPreOrderContent> contents) {
  CPreOrderItem item(u"", u"", u"", 1);
  for (const CPreOrderContent& content : contents) item.m_contents.Append(content);
  return item;
}

// Both kinds of job; the database answers the summary without the blank after a package.
class PreOrderTextsTest : public ::testing::TestWithParam<bool> {
 protected:
  // The back end needs the document's address, so the document exists first and gets its
  // implementation afterwards. The raw pointer in fake owns nothing; it stays good while the
  // document holds the shared one.
  PreOrderTextsTest() : doc(0) {
    auto impl = std::make_shared<PreOrderTextsBackEnd>(&doc, GetParam());
    fake = impl.get();
    doc.SetImpl(impl);
  }
  // One pre-order of the items under {set, customer}.
  void Add(const char16_t* set, const char16_t* preOrder, const CPreOrderItems& items,
           const char16_t* customer = u"") {
    // Pre-orders with the same set and customer land in one group. Adding the same pre-order id
    // again replaces its items instead of extending them.
    fake->groups[{CObjectID(set), CObjectID(customer)}][CObjectID(preOrder)] = items;
  }

  CTheDocument doc;
  PreOrderTextsBackEnd* fake;
  const CTypedObjectID subject{OBJECT_KIND_SUBJECT, CObjectID(u"7")};
};

TEST_P(PreOrderTextsTest, NoPreOrdersGiveEmptyTexts) {
  // An empty filter means the pre-orders outside a set, and "*" means those of all sets together.
  for (const char16_t* filter : {u"", u"*"}) {
    EXPECT_TRUE(doc.GetPreOrderCodes(subject, filter).IsEmpty());
    EXPECT_TRUE(doc.GetPreOrderSummary(subject, filter).IsEmpty());
    EXPECT_TRUE(doc.GetPreOrderDescription(subject, filter).IsEmpty());
  }
}

TEST_P(PreOrderTextsTest, PackageThenComponentsOfAnItemWithoutCode) {
  Add(u"", u"1",
      {Item(u"A", 2), Components({{PREORDER_KIND_PORTRAIT, u"1%2", 1}, {PREORDER_KIND_COMPOSITE, u"", 3}})});
  // Items are joined by "//" and each component brings its own "/", so the item without a code
  // shows up as three slashes: "A.2", "//", nothing, "/P1%2", "/C.3". One copy gets no number,
  // which is why the portrait has no ".1".
  EXPECT_EQ(doc.GetPreOrderCodes(subject, u""), u"A.2///P1%2/C.3");
  // The description leaves out the package's two copies but shows the composite's three, and the
  // "%" of the portrait text turns into a bullet.
  EXPECT_EQ(doc.GetPreOrderDescription(subject, u""),
            u"Package A / Portrait Pack 1\u20222 / Composite Group x 3");
  // With a job file the package ends in a blank and the separator " / " starts with another, hence
  // two blanks in a row.
  EXPECT_EQ(doc.GetPreOrderSummary(subject, u""),
            GetParam() ? CString(u"[A].2 / pp(1\u20222) cmp.3") : CString(u"[A].2  / pp(1\u20222) cmp.3"));

  // A described package shows its description, and a "%" in it becomes a bullet once a portrait
  // pack follows; a traditional group has its own name.
  fake->packages.AddPackage(u"A", u"Gold 50%", COleCurrency());
  EXPECT_EQ(doc.GetPreOrderDescription(subject, u""),
            u"Gold 50\u2022 / Portrait Pack 1\u20222 / Composite Group x 3");
  // The second pre-order joins the same group as the first, and its text is added behind it with
  // the usual separator.
  Add(u"", u"2", {Components({{PREORDER_KIND_GROUP, u"", 1}})});
  EXPECT_EQ(doc.GetPreOrderDescription(subject, u""),
            u"Gold 50\u2022 / Portrait Pack 1\u20222 / Composite Group x 3 / Traditional Group");
}

TEST_P(PreOrderTextsTest, OptionsOfAPackageItem) {
  Add(u"", u"1", {Item(u"B", 1, u"<portrait>item-key=K,pose=2</portrait><group>subtype=Big</group>")});
  const CPreOrderItem& item = fake->groups.begin()->second.begin()->second[0];
  const CString portrait = item.GetKindText(PREORDER_KIND_PORTRAIT);
  const CString group = item.GetKindText(PREORDER_KIND_GROUP);
  // The expected texts below are built from GetKindText, so an empty answer would let them match
  // without showing anything of the options.
  ASSERT_FALSE(portrait.IsEmpty());
  EXPECT_EQ(doc.GetPreOrderCodes(subject, u""), u"B/P" + portrait + u"/G" + group);
  CString bulleted = u"[B] pp(" + portrait + u") grp(" + group + u")";
  // The codes keep a "%" as it is, whereas the summary shows a bullet, so only the summary's
  // expectation is converted.
  bulleted.Replace(u'%', u'\u2022');
  EXPECT_EQ(doc.GetPreOrderSummary(subject, u""), GetParam() ? bulleted : bulleted + u" ");
}

TEST_P(PreOrderTextsTest, SetFiltersAndTheSummaryOfEverySet) {
  Add(u"", u"1", {Item(u"A", 1)});
  // Set 12 is spread over two groups, customer 5 and no customer. The filter by set has to find
  // the pre-orders of both.
  Add(u"12", u"2", {Item(u"B", 3)}, u"5");
  Add(u"12", u"3", {});
  Add(u"13", u"4", {Item(u"C", 1)});
  fake->setNames = {{CObjectID(u"12"), u"Spring"}, {CObjectID(u"13"), u"Fall"}, {CObjectID(u"14"), u"Empty"}};
  const CString blank = GetParam() ? u"" : u" ";

  EXPECT_EQ(doc.GetPreOrderCodes(subject, u""), u"A");
  EXPECT_EQ(doc.GetPreOrderCodes(subject, u"12"), u"B.3");
  EXPECT_EQ(doc.GetPreOrderCodes(subject, u"*"), u"A//B.3//C");
  EXPECT_EQ(doc.GetPreOrderDescription(subject, u"*"), u"Package A / Package B / Package C");
  // The pre-order without items adds no separator.
  EXPECT_EQ(doc.GetPreOrderSummary(subject, u"12"), u"[B].3" + blank);
  // Pre-orders outside a set come first and without a heading; the others follow under their set's
  // name. Set 14 has a name but no pre-orders, so "Empty" does not appear.
  EXPECT_EQ(doc.GetPreOrderSummary(subject, u"*"),
            u"[A]" + blank + u" Spring: [B].3" + blank + u" Fall: [C]" + blank);
  // Only the exact set id matches.
  EXPECT_TRUE(doc.GetPreOrderCodes(subject, u"012").IsEmpty());

  // With the group outside the sets gone, the text starts directly with the first set's name and
  // has no blank in front.
  fake->groups.erase({CObjectID(u""), CObjectID(u"")});
  EXPECT_EQ(doc.GetPreOrderSummary(subject, u"*"), u"Spring: [B].3" + blank + u" Fall: [C]" + blank);
}

TEST_P(PreOrderTextsTest, SetIdsDifferingInCaseAreDifferentSets) {
  Add(u"Ab", u"1", {Item(u"A", 1)});
  EXPECT_EQ(doc.GetPreOrderCodes(subject, u"Ab"), u"A");
  EXPECT_TRUE(doc.GetPreOrderCodes(subject, u"aB").IsEmpty());
  EXPECT_TRUE(doc.GetPreOrderSummary(subject, u"AB").IsEmpty());
}

TEST_P(PreOrderTextsTest, AFailingBackEndGivesEmptyTexts) {
  Add(u"", u"1", {Item(u"A", 1)});
  fake->setNames = {{CObjectID(u"12"), u"Spring"}};
  fake->failGroups = true;
  EXPECT_TRUE(doc.GetPreOrderCodes(subject, u"*").IsEmpty());
  EXPECT_TRUE(doc.GetPreOrderDescription(subject, u"").IsEmpty());
  EXPECT_TRUE(doc.GetPreOrderSummary(subject, u"*").IsEmpty());
  // The sets' names are read outside the guard, so their failure reaches the caller.
  fake->failGroups = false;
  fake->failNames = true;
  // The filter for pre-orders outside a set does not need a name, so the summary works although
  // reading names would throw.
  EXPECT_EQ(doc.GetPreOrderSummary(subject, u""), GetParam() ? u"[A]" : u"[A] ");
  // A pre-order inside a set makes the "*" summary ask for that set's name, and only then does the
  // failure show.
  Add(u"12", u"2", {Item(u"B", 1)});
  EXPECT_THROW(doc.GetPreOrderSummary(subject, u"*"), std::runtime_error);
}

// Bool() runs each test with false and then true; the lambda turns these into readable suffixes
// for the test names.
INSTANTIATE_TEST_SUITE_P(BothJobKinds, PreOrderTextsTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Database" : "JobFile";
                         });

}  // namespace
