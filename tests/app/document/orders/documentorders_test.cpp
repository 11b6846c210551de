// The document's order forwarders over a recording back end, and the job file's own answers.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/myexception.h"
#include "document/documentvoj.h"
#include "document/thedocument.h"

namespace {

// Records each order slot's name and arguments and answers from its fields.
class RecordingOrders : public CTheDocumentVOJ {
 public:
  using CTheDocumentVOJ::CTheDocumentVOJ;

  // Each override logs its call and then gives a fixed answer, so a test can check the arguments
  // going down and the value coming back separately.
  CIdList GetOrderSets() override { return Note("GetOrderSets", {}), CIdList{u"S1", u"S2"}; }
  CString GetOrderSetName(const CString& set) override { return Note("GetOrderSetName", {set}), u"name"; }
  COrder GetOrder(const CString& key) override {
    Note("GetOrder", {key});
    // The key is echoed into the order and the source is set to 3, so the caller's order shows
    // both that the argument arrived and that the answer was passed back.
    return COrder(3, 1.5, key, u"cust", {});
  }
  COrderItem FindOrderByItemKey(const CString& key) override {
    Note("FindOrderByItemKey", {key});
    // The last constructor argument is what the test reads back as Copies.
    return COrderItem(key, u"O", 1, u"F", u"", u"", u"", u"", u"", u"", 4);
  }
  CString GetOrderKey(const CString& id) override { return Note("GetOrderKey", {id}), u"k1"; }
  CString GetOrderItemKey(const CString& id) override { return Note("GetOrderItemKey", {id}), u"k2"; }
  CString GetOrderID(const CString& key) override { return Note("GetOrderID", {key}), u"i1"; }
  CString GetOrderItemID(const CString& key) override { return Note("GetOrderItemID", {key}), u"i2"; }
  CString GetObjectOrdersText(const CTypedObjectID& object, const CString& filter) override {
    return Note("GetObjectOrdersText", {Object(object), filter}), u"orders";
  }
  CString GetOrderText(const CString& key) override { return Note("GetOrderText", {key}), u"text"; }
  bool HasPreOrders(const CTypedObjectID& object, const CString& filter) override {
    return Note("HasPreOrders", {Object(object), filter}), true;
  }
  COrderedComponents GetOrderItemComponents(const CTypedObjectID& object, int32_t type) override {
    Note("GetOrderItemComponents", {Object(object), Number(type)});
    COrderedComponents components;
    // The type is both the value and part of the inner key, so the answer itself shows which
    // product type was asked for: type 2 gives sub, v2, 2.
    components[u"sub"][u"v" + Number(type)] = type;
    return components;
  }
  COleCurrency GetOrderItemPrice(const CTypedObjectID& object, const CString& set) override {
    Note("GetOrderItemPrice", {Object(object), set});
    // The second argument counts ten-thousandths of a unit, so this is 12.5.
    return COleCurrency(12, 5000);
  }
  bool IsRetouchPending(const CTypedObjectID& object) override {
    // Throws before the call is noted, so a failing call leaves nothing in the log.
    if (fail) throw CMyException(E_ACCESSDENIED, "E_ACCESSDENIED", __FILE__, __LINE__);
    return Note("IsRetouchPending", {Object(object)}), false;
  }

  // Turns an object into text so that it fits into the list of string arguments: kind 2 with id 12
  // is logged as "2:12".
  static CString Object(const CTypedObjectID& object) { return Number(object.kind) + u":" + object.id; }
  static CString Number(int32_t value) {
    CString text;
    text.Format(u"%d", value);
    return text;
  }

  // Calls in the order in which they came in; ExpectCall empties the list again after looking at
  // the last one.
  std::vector<std::pair<std::string, std::vector<CString>>> calls;
  bool fail = false;

 private:
  // Returns an int merely so that an override can log and answer in one return statement through
  // the comma operator; the 0 is thrown away.
  int Note(const char* name, std::vector<CString> args) {
    calls.emplace_back(name, std::move(args));
    return 0;
  }
};

class DocumentOrdersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fixture keeps its own pointer to the object it hands to the document, so a test can read
    // the calls and set the fail flag while the document is using it.
    backEnd = std::make_shared<RecordingOrders>(&document);
    document.SetImpl(backEnd);
  }
  void ExpectCall(const std::string& name, std::vector<CString> args) {
    // Calling back() on an empty list would be undefined, so a forwarder that reached no slot
    // stops here with its name. The fatal assertion leaves this helper and not the test that
    // called it.
    ASSERT_FALSE(backEnd->calls.empty()) << name;
    EXPECT_EQ(backEnd->calls.back().first, name);
    EXPECT_EQ(backEnd->calls.back().second, args) << name;
    // Emptied so that the next check cannot be met by a call that an earlier forwarder made.
    backEnd->calls.clear();
  }
  CTheDocument document{0};
  std::shared_ptr<RecordingOrders> backEnd;
};

// Goes through the forwarders in pairs: first the answer is compared, then the logged name and
// arguments. A new forwarder needs both halves, since a right answer alone does not show that the
// arguments came through.
TEST_F(DocumentOrdersTest, ForwardersPassArgumentsAndAnswersUnchanged) {
  const CTypedObjectID subject(OBJECT_KIND_SUBJECT, u"12");
  EXPECT_EQ(document.GetOrderSets(), (CIdList{u"S1", u"S2"}));
  ExpectCall("GetOrderSets", {});
  EXPECT_EQ(document.GetOrderSetName(u"S1"), CString(u"name"));
  ExpectCall("GetOrderSetName", {u"S1"});
  const COrder order = document.GetOrder(u"O9");
  EXPECT_EQ(order.OrderKey, CString(u"O9"));
  EXPECT_EQ(order.Source, 3);
  ExpectCall("GetOrder", {u"O9"});
  EXPECT_EQ(document.FindOrderByItemKey(u"I9").Copies, 4);
  ExpectCall("FindOrderByItemKey", {u"I9"});
  EXPECT_EQ(document.GetOrderKey(u"1"), CString(u"k1"));
  ExpectCall("GetOrderKey", {u"1"});
  EXPECT_EQ(document.GetOrderItemKey(u"2"), CString(u"k2"));
  ExpectCall("GetOrderItemKey", {u"2"});
  EXPECT_EQ(document.GetOrderID(u"a"), CString(u"i1"));
  ExpectCall("GetOrderID", {u"a"});
  EXPECT_EQ(document.GetOrderItemID(u"b"), CString(u"i2"));
  ExpectCall("GetOrderItemID", {u"b"});
  EXPECT_EQ(document.GetObjectOrdersText(subject, u"*"), CString(u"orders"));
  ExpectCall("GetObjectOrdersText", {u"2:12", u"*"});
  EXPECT_EQ(document.GetOrderText(u"O1"), CString(u"text"));
  ExpectCall("GetOrderText", {u"O1"});
  // The empty filter has to arrive as an empty argument of its own; the log would show it if it
  // were dropped or replaced.
  EXPECT_TRUE(document.HasPreOrders(subject, u""));
  ExpectCall("HasPreOrders", {u"2:12", u""});
  EXPECT_EQ(document.GetOrderItemPrice(subject, u"S"), COleCurrency(12, 5000));
  ExpectCall("GetOrderItemPrice", {u"2:12", u"S"});
  EXPECT_FALSE(document.IsRetouchPending(subject));
  ExpectCall("IsRetouchPending", {u"2:12"});
}

// Both calls end in the same slot, GetOrderItemComponents; composites ask it for type 2 and groups
// for type 3.
TEST_F(DocumentOrdersTest, OrderedCompositesAndGroupsDifferOnlyInProductType) {
  const CTypedObjectID family(OBJECT_KIND_FAMILY, u"4");
  // The back end filled in "sub" and "v2" in lower case, so finding them as "SUB" and "V2" shows
  // that both levels of the map ignore case. A missing key would make at() throw.
  EXPECT_EQ(document.GetOrderedComposites(family).at(u"SUB").at(u"V2"), 2);
  ExpectCall("GetOrderItemComponents", {u"4:4", u"2"});
  EXPECT_EQ(document.GetOrderedGroups(family).at(u"sub").at(u"v3"), 3);
  ExpectCall("GetOrderItemComponents", {u"4:4", u"3"});
}

// The forwarder must let the exception through instead of turning it into a false answer, because
// false would read as "no retouch pending".
TEST_F(DocumentOrdersTest, BackEndFailuresReachTheCaller) {
  backEnd->fail = true;
  EXPECT_THROW(document.IsRetouchPending({OBJECT_KIND_FOLDER, u"1"}), CMyException);
}

// Here the job file's own back end answers, with no file opened. It has no separate ids for orders
// and items, so all four conversions hand back their argument, also when it is empty or holds a
// space or a letter outside ASCII.
TEST(DocumentOrdersJobFile, IdsAreTheKeys) {
  CTheDocument document(0);
  document.SetImpl(std::make_shared<CTheDocumentVOJ>(&document));
  for (const char16_t* text : {u"", u"O-17", u"\u00e9 x"}) {
    EXPECT_EQ(document.GetOrderKey(text), CString(text));
    EXPECT_EQ(document.GetOrderItemKey(text), CString(text));
    EXPECT_EQ(document.GetOrderID(text), CString(text));
    EXPECT_EQ(document.GetOrderItemID(text), CString(text));
  }
  // A key that names no order gives the empty order.
  EXPECT_TRUE(document.GetOrder(u"O1").OrderKey.IsEmpty());
}

// A null iterator and an empty one are different answers. Families and folders get null, while the
// "none" request gets an iterator that has no candidates, so callers must test for null before
// they call Next.
TEST(DocumentOrdersJobFile, IdentifyIteratorsByKind) {
  CTheDocumentVOJ job(nullptr);
  EXPECT_EQ(job.CreateOrderItemIdentifyIterator(COrderItemIdentifiyFamily(u"N", u"", u"", u"", u"")),
            nullptr);
  EXPECT_EQ(job.CreateOrderItemIdentifyIterator(COrderItemIdentifiyFolder(u"N", u"", u"", u"")), nullptr);
  std::unique_ptr<COrderItemIdentifyIterator> none =
      job.CreateOrderItemIdentifyIterator(COrderItemIdentifiyNone());
  ASSERT_NE(none, nullptr);
  EXPECT_FALSE(none->Next());
  // Asked a second time because Next has to go on returning false once the end is reached.
  EXPECT_FALSE(none->Next());
}

TEST(DocumentOrdersJobFile, IteratorWalksItsCandidatesFromBeforeTheFirst) {
  using Iterator = CTheDocumentVOJ::CMyOrderItemIdentifyIterator;
  // The list is shared and holds pairs of id and description; the kind is not stored in each pair
  // but given once to the iterator.
  auto candidates = std::make_shared<Iterator::Candidates>(
      Iterator::Candidates{{u"9", u"Smith, Anna (1) [5B]"}, {u"10", u"Smith, Bo () [5B]"}});
  Iterator iterator(OBJECT_KIND_SUBJECT, candidates);
  candidates.reset();  // the iterator keeps its own reference
  // Next has to be called before the first Current, because the iterator starts in front of its
  // first candidate.
  ASSERT_TRUE(iterator.Next());
  // Current joins the iterator's kind with the candidate's id, here subject and "9".
  EXPECT_EQ(iterator.Current(), CTypedObjectID(OBJECT_KIND_SUBJECT, u"9"));
  EXPECT_EQ(iterator.Description(), CString(u"Smith, Anna (1) [5B]"));
  ASSERT_TRUE(iterator.Next());
  EXPECT_EQ(iterator.Current().id, CObjectID(u"10"));
  EXPECT_FALSE(iterator.Next());
  EXPECT_FALSE(iterator.Next());
}

}  // namespace
