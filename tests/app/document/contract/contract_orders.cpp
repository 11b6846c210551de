// The document contract for order items, pre-orders and order sets, retouch requests,
// identification, identified look-ups, the offer, its products and packages. The two back ends
// keep some of these apart (a job file counts pre-ordered contents where the job database counts
// the products of processed orders); such a case builds each back end's own data and checks its
// own answer.
#include <algorithm>
#include <optional>
#include <set>

#include "contractcase.h"
#include "contractjob.h"
#include "document/documentruntime.h"
#include "document/offers/ordercachetypes.h"
#include "document/offers/retouchrequest.h"
#include "orders/offer.h"
#include "orders/order.h"
#include "orders/orderitemidentify.h"
#include "orders/ordertally.h"
#include "orders/packages.h"
#include "orders/preorder.h"

// A namespace of its own: the suite is built as one unit, where unnamed namespaces meet.
namespace contract_orders {

// Gives EXPECT_EQ a CString on its expected side, so that both sides have the same type and the
// texts are compared, not a literal's address.
CString W(const char16_t* text) { return CString(text); }
// The calls for pre-orders, orders and retouches take an id together with its kind, while the
// sample job hands out bare ids. Subject and Family supply the kind, which has to fit the id
// passed in.
CTypedObjectID Subject(const CObjectID& id) { return CTypedObjectID(OBJECT_KIND_SUBJECT, id); }
CTypedObjectID Family(const CObjectID& id) { return CTypedObjectID(OBJECT_KIND_FAMILY, id); }
// Offer, package and product keys are unique across the job database: each job's are its own.
CString Unique(const char16_t* prefix) { return CString(prefix) + MakeRandomCode(); }
// SaveProducts takes a list; this wraps the single product that a case works with.
CProducts Products(const CProduct& product) {
  CProducts products;
  products.Append(product);
  return products;
}
// The first item of the order that the sample job already has. Item keys here are the order key
// with a running number behind it, and the orders built below follow the same form.
CString SampleItem(ContractJob& j) { return j.job.orderKey + u"-1"; }

// Makes one item per code, in the order given, and gives each the same number of copies:
// Items({u"G", u"P"}, 2) is two items of 2 copies each. Only the package code is filled in, and
// the items start without contents.
CPreOrderItems Items(std::initializer_list<const char16_t*> codes, int32_t copies = 1) {
  CPreOrderItems items;
  for (const char16_t* code : codes) items.emplace_back(CString(), code, CString(), copies);
  return items;
}
// Reduces items to their package codes, keeping order and duplicates, so one comparison checks
// which packages there are, how many and in what sequence.
std::vector<CString> Codes(const CPreOrderItems& items) {
  std::vector<CString> codes;
  for (const CPreOrderItem& item : items) codes.push_back(item.m_packageCode);
  return codes;
}
// An item that carries its content directly and has no package code. The GetPackageProducts case
// sets a code afterwards to get an item with both.
CPreOrderItem WithContent(int32_t kind, const char16_t* text, int32_t copies) {
  CPreOrderItem item;
  item.m_contents.Append(CPreOrderContent{kind, text, copies});
  return item;
}

// The template key doubles as the product code. The product key is made anew on each call, so two
// calls with the same arguments give two different products; a case that looks a product up later
// must keep the returned object and use its ProductKey.
CProduct Product(int32_t type, const char16_t* templateKey, const char16_t* description) {
  CProduct product;
  product.ProductKey = Unique(u"PR-");
  product.Code = templateKey;
  product.Description = description;
  product.Type = type;
  product.TemplateKey = templateKey;
  return product;
}

// An offer of two packages: "P" (two portrait products, one of them twice) and "G" (a group).
COffer SchoolOffer() {
  COffer offer;
  offer.Valid = true;
  offer.OfferKey = Unique(u"OF-");
  offer.Code = u"SCH";
  offer.Description = u"School offer";
  offer.Currency = u"USD";
  // Copies the product's fields into the base part of the package line, then adds the count. The
  // cast must be to a reference: a cast by value would assign to a temporary and leave the line
  // empty.
  const auto line = [](const CProduct& product, uint16_t copies) {
    COfferPackageProduct l;
    static_cast<CProduct&>(l) = product;
    l.Copies = copies;
    return l;
  };
  COfferPackage portrait;
  portrait.PackageKey = Unique(u"PK-");
  portrait.Code = u"P";
  portrait.Name = u"Portrait";
  // The SetOffer and GetPackageProducts cases read these two by position: T8 with 1 copy at index
  // 0, W4 with 2 copies at index 1. Changing the order or the copies changes the numbers expected
  // there.
  portrait.Products = {line(Product(PREORDER_KIND_PORTRAIT, u"T8", u"8x10"), 1),
                         line(Product(PREORDER_KIND_PORTRAIT, u"W4", u"Wallets"), 2)};
  COfferPackage group;
  group.PackageKey = Unique(u"PK-");
  group.Code = u"G";
  group.Name = u"Group";
  group.Products = {line(Product(PREORDER_KIND_GROUP, u"GR", u"Group 10x8"), 1)};
  // The order of these two calls fixes the positions used throughout the offer cases: Packages[0]
  // is "P" and Packages[1] is "G".
  offer.AddPackage(std::move(portrait));
  offer.AddPackage(std::move(group));
  return offer;
}
// Hands back the offer as it was built, because its offer and package keys are random and a case
// can only ask for a package by the key it finds here. The check is an EXPECT since the fatal
// ASSERT macros can't be used in a function that returns a value.
COffer SetSchoolOffer(ContractJob& j) {
  const COffer offer = SchoolOffer();
  EXPECT_TRUE(j.Impl().SetOffer(offer, CString(), CString(), CString()));
  return offer;
}

// Orders name their owner by item key, not by object id. A subject that has no key yet is given
// one here, so the call may change the job; a key already there is kept, which leaves earlier
// orders pointing at the same owner.
CString OwnerKey(ContractJob& j, const CObjectID& subject) {
  const CString key = j.Impl().GetItemKey(subject);
  return key.IsEmpty() ? j.Impl().SetItemKey(subject) : key;
}
// An online pre-order of the subject, processed: one item with one component of the product.
CString ProcessedOrder(ContractJob& j, const CObjectID& subject, const CProduct& product, int32_t copies) {
  // The product is stored before the order whose component refers to it by ProductKey.
  j.Impl().SaveProducts(Products(product));
  const CString key = Unique(u"ORD-");
  COrder order(ORDER_SOURCE_ONLINE_PREORDER, 46010.0, key, CString(), Subject(subject));
  // The offer key and package key stay empty; the package is named by code and name alone, so no
  // offer has to be set before this helper is used.
  COrderItem item(key + u"-1", key, ORDER_OWNER_SUBJECT, OwnerKey(j, subject), CString(), CString(), u"P",
                  u"Portrait", CString(), CString(), 1);
  // The requested number goes into the component while the item itself stays at 1. A call with 3
  // copies therefore counts as 3 of the product, as the GetOrderItemProducts case expects.
  item.m_components.Append(COrderComponent(product.ProductKey, product.Code, product.Description, CString(),
                                           product.TemplateKey, {}, copies, 0));
  order.m_items.Append(item);
  j.Impl().ProcessOrders(order);
  return key;
}

// The result points into the order passed in, so the caller must keep that order in a variable for
// as long as it uses the item; a temporary would leave the pointer dangling. Returns null when no
// item has the key.
const COrderItem* ItemOf(const COrder& order, const CString& itemKey) {
  for (const COrderItem& item : order.m_items)
    if (item.OrderItemKey == itemKey) return &item;
  return nullptr;
}

// Matches on kind and id together and returns the first hit. The request is returned by value, so
// a temporary list, as the calls below pass, may be gone before the result is used.
std::optional<CRetouchRequest> RequestFor(const CRetouchRequests& requests, const CTypedObjectID& object) {
  for (const CRetouchRequest& request : requests)
    if (request.Object.kind == object.kind && request.Object.id == object.id) return request;
  return std::nullopt;
}

// The object's own retouch request, pending: its id as the back end names it.
CString PendingRequest(ContractJob& j, const CObjectID& subject) {
  // Marks the subject as pending first, then finds the request in the list to learn its id. The
  // result is empty if the list has no request for the subject, which is why the callers assert on
  // it before locking.
  j.Impl().SetRetouchPending(Subject(subject), true, false);
  const std::optional<CRetouchRequest> request = RequestFor(j.Impl().GetRetouches(0), Subject(subject));
  return request ? request->RetouchID : CString();
}

// ----- order keys, ids and texts ------------------------------------------------------------------

const ContractCase kOrderItemCases[] = {
    {"GetOrderItemID",
     [](ContractJob& j) {
       const CString id = j.Impl().GetOrderItemID(SampleItem(j));
       ASSERT_FALSE(id.IsEmpty());
       // A job file knows its items by their keys; the job database numbers them.
       if (!j.Database()) {
         EXPECT_EQ(id, SampleItem(j));
       }
       // The id has to be stable: asking again through ImplAgain must give the same one, whichever
       // form the back end uses.
       EXPECT_EQ(j.ImplAgain().GetOrderItemID(SampleItem(j)), id);
     }},
    {"GetOrderItemKey",
     [](ContractJob& j) {
       CTheDocumentImpl& again = j.ImplAgain();
       // A round trip from key to id and back. It holds for both back ends without knowing what an
       // id looks like.
       EXPECT_EQ(again.GetOrderItemKey(again.GetOrderItemID(SampleItem(j))), SampleItem(j));
       if (!j.Database()) {
         // In a job file the id is the key, so a text that belongs to no item made here comes back
         // unchanged instead of as an empty result.
         EXPECT_EQ(again.GetOrderItemKey(u"17"), W(u"17"));
       }
     }},
    {"GetObjectOrdersText",
     [](ContractJob& j) {
       const COffer offer = SetSchoolOffer(j);
       const CString key = Unique(u"ORD-");
       COrder order(ORDER_SOURCE_PAPER, 46003.0, key, CString(), Subject(j.subjectB));
       // Items 1 and 2 order package "P", item 3 orders "G". The text expected below puts "G"
       // first although it was entered last, joins the two "P" items into one entry, and writes a
       // count only where it is above one.
       for (int n = 1; n <= 3; ++n)
         order.m_items.Append(COrderItem(key + u"-" + CString(std::to_string(n).c_str()), key,
                                         ORDER_OWNER_SUBJECT, OwnerKey(j, j.subjectB), offer.OfferKey,
                                         offer.Packages[n == 3 ? 1 : 0].PackageKey, CString(), CString(),
                                         CString(), CString(), 1));
       j.Impl().ProcessOrders(order);
       CTheDocumentImpl& again = j.ImplAgain();
       EXPECT_EQ(again.GetObjectOrdersText(Subject(j.subjectB), u"*"), W(u"[G] / [P] x 2"));
       // A subject without orders yields an empty text, not an error.
       EXPECT_EQ(again.GetObjectOrdersText(Subject(j.subjectD), u"*"), W(u""));
     }},
    {"GetOrderText",
     [](ContractJob& j) {
       const COffer offer = SetSchoolOffer(j);
       const CString key = Unique(u"ORD-");
       COrder order(ORDER_SOURCE_PAPER, 46004.0, key, CString(), Subject(j.subjectC));
       // One item of 3 copies, where the case above uses separate items of one copy. The text
       // shows "x 3", so the copies of an item are counted and not just the items.
       order.m_items.Append(COrderItem(key + u"-1", key, ORDER_OWNER_SUBJECT, OwnerKey(j, j.subjectC),
                                       offer.OfferKey, offer.Packages[0].PackageKey, CString(), CString(),
                                       CString(), CString(), 3));
       j.Impl().ProcessOrders(order);
       CTheDocumentImpl& again = j.ImplAgain();
       EXPECT_EQ(again.GetOrderText(key), W(u"[P] x 3"));
       EXPECT_EQ(again.GetOrderText(u"no such order"), W(u""));  // once the job's orders are read
     }},
    {"SetOrderItemText",
     [](ContractJob& j) {
       j.Impl().SetOrderItemText(j.job.orderKey, SampleItem(j), u"Note", u"Rush");
       // The same text name in other letter case. It must overwrite the first value, so the job
       // database ends with one text, found under "note" as well.
       j.Impl().SetOrderItemText(j.job.orderKey, SampleItem(j), u"NOTE", u"Rush, glossy");
       // Held in a variable because ItemOf returns a pointer into it.
       const COrder order = j.ImplAgain().GetOrder(j.job.orderKey);
       const COrderItem* item = ItemOf(order, SampleItem(j));
       ASSERT_NE(item, nullptr);
       if (j.Database()) {
         ASSERT_EQ(item->m_texts.size(), 1u);
         EXPECT_EQ(item->m_texts.at(u"note"), W(u"Rush, glossy"));
       } else {
         EXPECT_TRUE(item->m_texts.empty());  // a job file keeps no item texts
       }
     }},
};

// ----- pre-orders and order sets -------------------------------------------------------------------

const ContractCase kPreOrderCases[] = {
    {"AddObjectPreOrder",
     [](ContractJob& j) {
       const CString first =
           j.Impl().AddObjectPreOrder(Subject(j.subjectA), Items({u"P"}), CString(), CString());
       // A second pre-order for the same object is added beside the first and doesn't replace it;
       // SetObjectPreOrder is the call that replaces.
       const CString second =
           j.Impl().AddObjectPreOrder(Subject(j.subjectA), Items({u"G", u"P"}, 2), CString(), CString());
       ASSERT_FALSE(first.IsEmpty());
       ASSERT_NE(first, second);
       const CPreOrderIdMap preOrders =
           j.ImplAgain().GetPreOrderItems(Subject(j.subjectA), CString(), CString());
       ASSERT_EQ(preOrders.size(), 2u);
       EXPECT_EQ(Codes(preOrders.at(CObjectID(first))), std::vector<CString>{u"P"});
       // The items come back in the order they were given, "G" before "P".
       EXPECT_EQ(Codes(preOrders.at(CObjectID(second))), (std::vector<CString>{u"G", u"P"}));
       EXPECT_EQ(preOrders.at(CObjectID(second))[1].m_copies, 2);
     }},
    {"GetPreOrderItems",
     [](ContractJob& j) {
       // AddOrderSet returns the key of the new set, and the pre-order calls take that key, not
       // the name "Spring".
       const CString set = j.Impl().AddOrderSet(u"Spring");
       const CString id = j.Impl().AddObjectPreOrder(Family(j.familyA), Items({u"G"}, 4), CString(), set);
       CTheDocumentImpl& again = j.ImplAgain();
       const CPreOrderIdMap items = again.GetPreOrderItems(Family(j.familyA), CString(), set);
       ASSERT_EQ(items.size(), 1u);
       EXPECT_EQ(Codes(items.at(CObjectID(id))), std::vector<CString>{u"G"});
       EXPECT_EQ(items.at(CObjectID(id))[0].m_copies, 4);
       // An empty set key means the pre-orders that are in no set. It isn't a wildcard, so the one
       // stored under Spring must not show up here.
       EXPECT_TRUE(again.GetPreOrderItems(Family(j.familyA), CString(), CString()).empty());
     }},
    {"GetPreOrderGroups",
     [](ContractJob& j) {
       EXPECT_TRUE(j.Impl().GetPreOrderGroups(Subject(j.subjectB)).empty());
       const CString set = j.Impl().AddOrderSet(u"Spring");
       j.Impl().AddObjectPreOrder(Subject(j.subjectB), Items({u"P"}), CString(), set);
       j.Impl().AddObjectPreOrder(Subject(j.subjectB), Items({u"G"}), CString(), CString());
       // Groups are keyed by a pair of order set and customer. The two pre-orders of this subject
       // differ only in their set, which gives two groups with one pre-order each.
       const CPreOrderGroups groups = j.ImplAgain().GetPreOrderGroups(Subject(j.subjectB));
       std::set<std::string> sets;
       for (const auto& [group, preOrders] : groups) {
         EXPECT_EQ(group.second, CObjectID());  // no customer: the subject has no e-mail
         EXPECT_EQ(preOrders.size(), 1u);
         sets.insert(CStringToUtf8(group.first));
       }
       EXPECT_EQ(sets, (std::set<std::string>{"", CStringToUtf8(set)}));
     }},
    {"HasPreOrders",
     [](ContractJob& j) {
       const CString set = j.Impl().AddOrderSet(u"Spring");
       j.Impl().AddObjectPreOrder(Subject(j.subjectA), Items({u"P"}), CString(), set);
       CTheDocumentImpl& again = j.ImplAgain();
       EXPECT_TRUE(again.HasPreOrders(Subject(j.subjectA), set));
       // "*" asks across all sets, while the empty key in the next check asks only for pre-orders
       // outside any set and finds none.
       EXPECT_TRUE(again.HasPreOrders(Subject(j.subjectA), u"*"));
       EXPECT_FALSE(again.HasPreOrders(Subject(j.subjectA), CString()));
       EXPECT_FALSE(again.HasPreOrders(Subject(j.subjectB), u"*"));
     }},
    {"SetObjectPreOrder",
     [](ContractJob& j) {
       const CString set = j.Impl().AddOrderSet(u"Spring");
       j.Impl().AddObjectPreOrder(Subject(j.subjectA), Items({u"P"}), CString(), set);
       j.Impl().AddObjectPreOrder(Subject(j.subjectA), Items({u"P"}), CString(), set);
       j.Impl().AddObjectPreOrder(Subject(j.subjectA), Items({u"G"}), CString(), CString());
       // Replaces whatever the subject has in this one set: the two "P" pre-orders above give way
       // to a single "G" of 3 copies, and the returned id is the one under which it is found.
       const CString id = j.Impl().SetObjectPreOrder(Subject(j.subjectA), Items({u"G"}, 3), CString(), set);
       CTheDocumentImpl& again = j.ImplAgain();
       const CPreOrderIdMap inSet = again.GetPreOrderItems(Subject(j.subjectA), CString(), set);
       ASSERT_EQ(inSet.size(), 1u);
       EXPECT_EQ(Codes(inSet.at(CObjectID(id))), std::vector<CString>{u"G"});
       // The pre-orders of another set stay.
       EXPECT_EQ(again.GetPreOrderItems(Subject(j.subjectA), CString(), CString()).size(), 1u);
     }},
    {"SetPreOrderItems",
     [](ContractJob& j) {
       const CString id =
           j.Impl().AddObjectPreOrder(Subject(j.subjectC), Items({u"P", u"G"}), CString(), CString());
       // Swaps the whole item list of an existing pre-order while its id stays valid. "P" is
       // dropped and "G" goes to 5 copies; nothing is merged with the old items.
       j.Impl().SetPreOrderItems(id, Items({u"G"}, 5));
       const CPreOrderIdMap items = j.ImplAgain().GetPreOrderItems(Subject(j.subjectC), CString(), CString());
       ASSERT_EQ(items.count(CObjectID(id)), 1u);
       EXPECT_EQ(Codes(items.at(CObjectID(id))), std::vector<CString>{u"G"});
       EXPECT_EQ(items.at(CObjectID(id))[0].m_copies, 5);
     }},
    {"RemoveObjectPreOrders",
     [](ContractJob& j) {
       const CString set = j.Impl().AddOrderSet(u"Spring");
       j.Impl().AddObjectPreOrder(Subject(j.subjectA), Items({u"P"}), CString(), set);
       j.Impl().AddObjectPreOrder(Subject(j.subjectA), Items({u"G"}), CString(), CString());
       // Removal is limited to the set named. The "G" pre-order outside any set has to survive,
       // which the last check confirms.
       j.Impl().RemoveObjectPreOrders(Subject(j.subjectA), set);
       CTheDocumentImpl& again = j.ImplAgain();
       EXPECT_FALSE(again.HasPreOrders(Subject(j.subjectA), set));
       EXPECT_TRUE(again.HasPreOrders(Subject(j.subjectA), CString()));
     }},
    {"GetPreOrderObjects",
     [](ContractJob& j) {
       const CString set = j.Impl().AddOrderSet(u"Spring");
       j.Impl().AddObjectPreOrder(Subject(j.subjectD), Items({u"P"}), CString(), set);
       j.Impl().AddObjectPreOrder(Family(j.familyB), Items({u"G"}), CString(), set);
       j.Impl().AddObjectPreOrder(Subject(j.subjectA), Items({u"G"}), CString(), CString());
       // Collects kind and id as a pair in a set, so the order in which a back end lists the
       // objects doesn't matter. Subject A has a pre-order too, but outside Spring, and must not
       // be among them.
       std::set<std::pair<int32_t, std::string>> objects;
       for (const CTypedObjectID& object : j.ImplAgain().GetPreOrderObjects(set))
         objects.insert({object.kind, CStringToUtf8(object.id)});
       EXPECT_EQ(objects,
                 (std::set<std::pair<int32_t, std::string>>{{OBJECT_KIND_SUBJECT, CStringToUtf8(j.subjectD)},
                                                            {OBJECT_KIND_FAMILY, CStringToUtf8(j.familyB)}}));
     }},
    {"MoveToOrderSet",
     [](ContractJob& j) {
       const CString spring = j.Impl().AddOrderSet(u"Spring");
       const CString fall = j.Impl().AddOrderSet(u"Fall");
       j.Impl().AddObjectPreOrder(Subject(j.subjectB), Items({u"P"}), CString(), spring);
       // The target set comes first and the source second. Swapped arguments would move the
       // contents of the empty Fall set and leave the pre-order in Spring.
       j.Impl().MoveToOrderSet(fall, spring);
       CTheDocumentImpl& again = j.ImplAgain();
       EXPECT_TRUE(again.HasPreOrders(Subject(j.subjectB), fall));
       // The moved pre-order is taken from the start of the map and not by its id, so the case
       // checks that the items arrive and makes no demand on the id.
       const CPreOrderIdMap moved = again.GetPreOrderItems(Subject(j.subjectB), CString(), fall);
       ASSERT_EQ(moved.size(), 1u);
       EXPECT_EQ(Codes(moved.begin()->second), std::vector<CString>{u"P"});
     }},
    {"HasUnprocessedPreOrders",
     [](ContractJob& j) {
       const CString set = j.Impl().AddOrderSet(u"Spring");
       // A set without pre-orders has none unprocessed, in either back end.
       EXPECT_FALSE(j.Impl().HasUnprocessedPreOrders(set));
       j.Impl().AddObjectPreOrder(Subject(j.subjectA), Items({u"P"}), CString(), set);
       // A job file keeps no processed flag and answers false.
       EXPECT_EQ(j.ImplAgain().HasUnprocessedPreOrders(set), j.Database());
       // The only pre-order belongs to Spring, so asking for those outside any set answers false
       // even in the job database.
       EXPECT_FALSE(j.ImplAgain().HasUnprocessedPreOrders(CString()));
     }},
    {"GetOrderItemPrice",
     [](ContractJob& j) {
       // No price list: every pre-order is free, in one set and in all of them.
       j.Impl().AddObjectPreOrder(Subject(j.subjectA), Items({u"P"}, 2), CString(), CString());
       CTheDocumentImpl& again = j.ImplAgain();
       for (const char16_t* set : {u"", u"*"}) {
         const COleCurrency price = again.GetOrderItemPrice(Subject(j.subjectA), set);
         // The status is checked apart from the amount: a null or invalid currency would stand for
         // no price at all, whereas a free pre-order has a valid price of zero.
         EXPECT_EQ(price.GetStatus(), COleCurrency::valid);
         EXPECT_EQ(price, COleCurrency(0, 0));
       }
     }},
    {"GetOrderItemProducts",
     [](ContractJob& j) {
       // The job file counts the pre-ordered portrait contents, the job database the portrait
       // products of the processed orders: both by template.
       if (j.Database()) {
         ProcessedOrder(j, j.subjectB, Product(PREORDER_KIND_PORTRAIT, u"T8", u"8x10"), 3);
       } else {
         j.Impl().AddObjectPreOrder(Subject(j.subjectB), {WithContent(PREORDER_KIND_PORTRAIT, u"T8", 3)},
                                    CString(), CString());
       }
       CTheDocumentImpl& again = j.ImplAgain();
       // Both ways of building the data lead to the same tally: the template "T8" with 3 copies.
       // The two checks after it show that another kind, or a subject that ordered nothing, gives
       // an empty tally.
       EXPECT_EQ(again.GetOrderItemProducts(Subject(j.subjectB), PREORDER_KIND_PORTRAIT),
                 (CTally{{u"T8", 3}}));
       EXPECT_TRUE(again.GetOrderItemProducts(Subject(j.subjectB), PREORDER_KIND_GROUP).empty());
       EXPECT_TRUE(again.GetOrderItemProducts(Subject(j.subjectD), PREORDER_KIND_PORTRAIT).empty());
     }},
    {"GetOrderItemComponents",
     [](ContractJob& j) {
       // Stays empty for a job file and becomes "V2" in the branch for the job database, so one
       // expected value at the end serves both.
       CString version;  // the job file has no versions
       if (j.Database()) {
         CProduct panorama = Product(PREORDER_KIND_COMPOSITE, u"PAN", u"Panorama");
         // The result is keyed by this sub type, not by the template key "PAN". It matches the
         // content text used in the job file branch, so both back ends answer under the name
         // "Panorama".
         panorama.SubType = u"Panorama";
         panorama.VersionCode = version = u"V2";
         ProcessedOrder(j, j.subjectC, panorama, 2);
       } else {
         j.Impl().AddObjectPreOrder(Subject(j.subjectC),
                                    {WithContent(PREORDER_KIND_COMPOSITE, u"Panorama", 2)}, CString(),
                                    CString());
       }
       const COrderedComponents components =
           j.ImplAgain().GetOrderItemComponents(Subject(j.subjectC), PREORDER_KIND_COMPOSITE);
       ASSERT_EQ(components.size(), 1u);
       EXPECT_EQ(components.begin()->first.CompareNoCase(u"Panorama"), 0);
       // The inner map counts copies per version: {"V2": 2} from the job database, and 2 under an
       // empty version from a job file.
       EXPECT_EQ(components.begin()->second, (std::map<CString, int32_t, CTextNameLess>{{version, 2}}));
     }},
};

// ----- offers, products and packages ---------------------------------------------------------------

const ContractCase kOfferCases[] = {
    {"SetOffer",
     [](ContractJob& j) {
       // Builds the offer here instead of through SetSchoolOffer because the result of SetOffer is
       // itself what the case is about.
       const COffer offer = SchoolOffer();
       EXPECT_TRUE(j.Impl().SetOffer(offer, CString(), CString(), CString()));
       const COffer stored = j.ImplAgain().GetOffer();
       EXPECT_EQ(stored.OfferKey, offer.OfferKey);
       ASSERT_EQ(stored.Packages.size(), 2u);
       EXPECT_EQ(stored.Packages[0].PackageKey, offer.Packages[0].PackageKey);
       ASSERT_EQ(stored.Packages[0].Products.size(), 2u);
       // The copies belong to the package line and not to the product, so they have to be stored
       // along with it. The wallets are the line with a count other than 1, which makes a lost
       // value visible.
       EXPECT_EQ(stored.Packages[0].Products[1].Copies, 2);
       EXPECT_EQ(stored.Packages[0].Products[1].TemplateKey, W(u"W4"));
     }},
    {"GetOffer",
     [](ContractJob& j) {
       // Before an offer is set, GetOffer still returns an object; IsPresent tells whether there
       // is one.
       EXPECT_FALSE(j.Impl().GetOffer().IsPresent());
       const COffer offer = SetSchoolOffer(j);
       const COffer stored = j.ImplAgain().GetOffer();
       EXPECT_TRUE(stored.IsPresent());
       EXPECT_EQ(stored.Code, W(u"SCH"));
       EXPECT_EQ(stored.Description, W(u"School offer"));
       ASSERT_EQ(stored.Packages.size(), 2u);
       EXPECT_EQ(stored.Packages[1].Code, W(u"G"));
       EXPECT_EQ(stored.Packages[1].Name, W(u"Group"));
     }},
    {"GetOfferDescription",
     [](ContractJob& j) {
       const COffer offer = SetSchoolOffer(j);
       CTheDocumentImpl& again = j.ImplAgain();
       EXPECT_EQ(again.GetOfferDescription(offer.OfferKey), W(u"School offer"));
       // The job file has the one offer and answers its description whatever the key.
       EXPECT_EQ(again.GetOfferDescription(u"no such offer"), j.Database() ? W(u"") : W(u"School offer"));
     }},
    {"GetPackageCode",
     [](ContractJob& j) {
       const COffer offer = SetSchoolOffer(j);
       CTheDocumentImpl& again = j.ImplAgain();
       // Packages are looked up by their random key, and the answer is the short code. An unknown
       // key gives an empty text.
       EXPECT_EQ(again.GetPackageCode(offer.Packages[0].PackageKey), W(u"P"));
       EXPECT_EQ(again.GetPackageCode(offer.Packages[1].PackageKey), W(u"G"));
       EXPECT_EQ(again.GetPackageCode(u"no such package"), W(u""));
     }},
    {"GetPackageName",
     [](ContractJob& j) {
       const COffer offer = SetSchoolOffer(j);
       // Uses the second package, so an implementation that simply answers with the first one
       // would fail.
       EXPECT_EQ(j.ImplAgain().GetPackageName(offer.Packages[1].PackageKey), W(u"Group"));
     }},
    {"GetPackageTitle",
     [](ContractJob& j) {
       const COffer offer = SetSchoolOffer(j);
       CTheDocumentImpl& again = j.ImplAgain();
       EXPECT_EQ(again.GetPackageTitle(offer.Packages[0].PackageKey), W(u"P: Portrait"));
       // For a key it doesn't know, a job file makes up a title from the key itself, while the job
       // database answers with an empty text.
       EXPECT_EQ(again.GetPackageTitle(u"K9"), j.Database() ? W(u"") : W(u"Package #K9"));
     }},
    {"GetPackageSequence",
     [](ContractJob& j) {
       const COffer offer = SetSchoolOffer(j);
       CTheDocumentImpl& again = j.ImplAgain();
       EXPECT_EQ(again.GetPackageSequence(offer.Packages[0].PackageKey), 0);
       // The job file numbers the offer's packages in order; the job database answers the
       // sequence stored with the package, which setting an offer leaves as it is.
       if (!j.Database()) {
         EXPECT_EQ(again.GetPackageSequence(offer.Packages[1].PackageKey), 1);
       }
       // An unknown key also answers 0, the same as the first package. A sequence of 0 therefore
       // doesn't prove that the package exists.
       EXPECT_EQ(again.GetPackageSequence(u"no such package"), 0);
     }},
    {"GetPackagePrice",
     [](ContractJob& j) {
       // Without a price list in the job database and in a job file, which keeps no prices.
       const COffer offer = SetSchoolOffer(j);
       const COleCurrency price = j.ImplAgain().GetPackagePrice(offer.Packages[0].PackageKey, 2);
       EXPECT_EQ(price.GetStatus(), COleCurrency::valid);
       EXPECT_EQ(price, COleCurrency(0, 0));
     }},
    {"GetPackageList",
     [](ContractJob& j) {
       SetSchoolOffer(j);
       const CPackages& packages = j.ImplAgain().GetPackageList();
       if (j.Database()) {
         // The job's offer priced by its price list: none here, so every package is free.
         ASSERT_EQ(packages.Packages().size(), 2u);
         // The lower case "p" finds package "P": the look-up by code ignores case.
         EXPECT_EQ(packages.GetPackageDescription(u"p"), W(u"Portrait"));
         EXPECT_EQ(packages.GetPackagePrice(u"G"), COleCurrency(0, 0));
       } else {
         // A job file's price list is the one it was made with, apart from the offer: none here.
         EXPECT_TRUE(packages.Packages().empty());
         EXPECT_FALSE(packages.HasPackage(u"P"));
       }
     }},
    {"ArePackagesOffered",
     [](ContractJob& j) {
       SetSchoolOffer(j);
       CTheDocumentImpl& again = j.ImplAgain();
       // An empty list asks for nothing that could be missing, so it counts as offered.
       EXPECT_TRUE(again.ArePackagesOffered({}));
       EXPECT_TRUE(again.ArePackagesOffered(Items({u"p", u"G"})));
       // A job file does not look.
       EXPECT_EQ(again.ArePackagesOffered(Items({u"P", u"X"})), !j.Database());
     }},
    {"GetPackageProducts",
     [](ContractJob& j) {
       SetSchoolOffer(j);
       // The first item has only a package code and 2 copies, the second has a code and a content
       // of its own. Only the first leaves anything to fill in from the offer.
       CPreOrderItems items = Items({u"P"}, 2);
       items.push_back(WithContent(PREORDER_KIND_GROUP, u"GR", 1));
       items.back().m_packageCode = u"G";
       const CPreOrderItems products = j.ImplAgain().GetPackageProducts(items);
       ASSERT_EQ(products.size(), 2u);
       EXPECT_EQ(Codes(products), (std::vector<CString>{u"P", u"G"}));
       EXPECT_EQ(products[1].m_contents.Count(), 1);  // contents already there are kept
       if (j.Database()) {
         // One content per product of the package, its copies times the item's.
         ASSERT_EQ(products[0].m_contents.Count(), 2);
         EXPECT_EQ(products[0].m_contents[0].m_text, W(u"T8"));
         EXPECT_EQ(products[0].m_contents[0].m_copies, 2);
         EXPECT_EQ(products[0].m_contents[1].m_text, W(u"W4"));
         EXPECT_EQ(products[0].m_contents[1].m_copies, 4);
         // The item's 2 copies now sit in its contents, T8 as 1 x 2 = 2 and W4 as 2 x 2 = 4, so
         // the item goes back to 1. Left at 2, the copies would be counted twice.
         EXPECT_EQ(products[0].m_copies, 1);
       } else {
         // A job file has no package contents: the items come back as they went.
         EXPECT_TRUE(products[0].m_contents.IsEmpty());
         EXPECT_EQ(products[0].m_copies, 2);
       }
     }},
    {"SaveProducts",
     [](ContractJob& j) {
       CProduct product = Product(PREORDER_KIND_PORTRAIT, u"T5", u"5x7");
       j.Impl().SaveProducts(Products(product));
       product.Description = u"5x7 glossy";
       // Saving again under the same key updates the stored product. The object is reused on
       // purpose of the key: a second call to Product would make a new key and so a second
       // product.
       j.Impl().SaveProducts(Products(product));
       const CProduct stored = j.ImplAgain().GetProductDescription(product.ProductKey);
       EXPECT_EQ(stored.Description, W(u"5x7 glossy"));
       EXPECT_EQ(stored.TemplateKey, W(u"T5"));
       EXPECT_EQ(stored.Type, PREORDER_KIND_PORTRAIT);
     }},
    {"GetProductDescription",
     [](ContractJob& j) {
       const CProduct product = Product(PREORDER_KIND_GROUP, u"GR", u"Group 10x8");
       j.Impl().SaveProducts(Products(product));
       CTheDocumentImpl& again = j.ImplAgain();
       EXPECT_EQ(again.GetProductDescription(product.ProductKey).Description, W(u"Group 10x8"));
       // An unknown key returns a product with an empty ProductKey, and that field is the one to
       // test for a miss.
       EXPECT_TRUE(again.GetProductDescription(u"no such product").ProductKey.IsEmpty());
     }},
    {"GetOrderedProducts",
     [](ContractJob& j) {
       // The job file answers the products it was given, the job database those its orders use.
       const CProduct product = Product(PREORDER_KIND_PORTRAIT, u"T8", u"8x10");
       if (j.Database())
         ProcessedOrder(j, j.subjectA, product, 1);
       else
         j.Impl().SaveProducts(Products(product));
       // Entries without a product key are left out before the comparison. What remains must be
       // exactly the one product of this case.
       std::set<std::string> keys;
       for (const CProduct& ordered : j.ImplAgain().GetOrderedProducts())
         if (!ordered.ProductKey.IsEmpty()) keys.insert(CStringToUtf8(ordered.ProductKey));
       EXPECT_EQ(keys, std::set<std::string>{CStringToUtf8(product.ProductKey)});
     }},
};

// ----- identification, identified look-ups and retouch requests ------------------------------------

const ContractCase kIdentifyCases[] = {
    {"CreateOrderItemIdentifyIterator",
     [](ContractJob& j) {
       // Takes the wanted object by its base type, so the family and the subject forms both fit.
       // The iterator starts before the first candidate: Next has to be called before Current and
       // Description. A null iterator gives an empty set, the same as one without matches.
       const auto candidatesOf = [&](const COrderItemIdentifiyObject& wanted, int32_t kind) {
         std::unique_ptr<COrderItemIdentifyIterator> candidates =
             j.Impl().CreateOrderItemIdentifyIterator(wanted);
         std::set<std::string> found;
         if (!candidates) return found;
         while (candidates->Next()) {
           EXPECT_EQ(candidates->Current().kind, kind);
           EXPECT_FALSE(candidates->Description().IsEmpty());
           found.insert(CStringToUtf8(candidates->Current().id));
         }
         return found;
       };
       const COrderItemIdentifiyFamily family(u"arch", CString(), CString(), CString(), CString());
       if (j.Database()) {
         // Families by the start of their name, without regard to case.
         EXPECT_EQ(candidatesOf(family, OBJECT_KIND_FAMILY), std::set<std::string>{CStringToUtf8(j.familyA)});
         return;
       }
       // A job file offers subjects only: last names beginning "Ok" in the second class.
       EXPECT_EQ(j.Impl().CreateOrderItemIdentifyIterator(family), nullptr);
       // The last name field is found by its special role, since its id comes from the job's own
       // field set. The assertion stops the case if there is no such field, as the names below
       // couldn't be stored without it.
       const CString lastName = j.Doc().GetSubjectFieldSet().GetBySpecial(DETAIL_SPECIAL_LASTNAME).ID;
       ASSERT_FALSE(lastName.IsEmpty());
       // All three names begin with "Ok", and only C and D are expected. A is ruled out by the
       // class and not by the name, and D's lower case "okoye" shows that the comparison ignores
       // case.
       j.Impl().SetItemExtra(j.subjectA, lastName, _variant_t(u"Okoro"));
       j.Impl().SetItemExtra(j.subjectC, lastName, _variant_t(u"Okafor"));
       j.Impl().SetItemExtra(j.subjectD, lastName, _variant_t(u"okoye"));
       // The class is passed by its folder name, not its id.
       const COrderItemIdentifiySubject wanted(u"Ok", CString(), CString(), j.Impl().GetFolderName(j.folderB),
                                               CString());
       EXPECT_EQ(candidatesOf(wanted, OBJECT_KIND_SUBJECT),
                 (std::set<std::string>{CStringToUtf8(j.subjectC), CStringToUtf8(j.subjectD)}));
     }},
    {"IdentifyOrderItem",
     [](ContractJob& j) {
       j.Impl().IdentifyOrderItem(SampleItem(j), 1, Subject(j.subjectB));
       // The job database reads a status back only with an identification stored for the item.
       if (!j.Database()) {
         EXPECT_EQ(j.Impl().FindOrderByItemKey(SampleItem(j)).Status, 1);
       }
       CTheDocumentImpl& again = j.ImplAgain();
       const COrderItem item = again.FindOrderByItemKey(SampleItem(j));
       EXPECT_EQ(item.m_ownerKind, ORDER_OWNER_SUBJECT);
       // The new owner is recorded by the subject's item key, with the owner kind beside it. The
       // last check goes the other way and finds the item from the subject.
       EXPECT_EQ(item.m_ownerKey, again.GetItemKey(j.subjectB));
       EXPECT_EQ(again.GetObjectOrderItems(Subject(j.subjectB), {}, {}).size(), 1u);
     }},
    {"AddIdentifiedLookup",
     [](ContractJob& j) {
       j.Impl().AddIdentifiedLookup(u"kim|4A", Subject(j.subjectA));
       j.Impl().AddIdentifiedLookup(u"lee|4B", Family(j.familyB));
       const CIdentifiedLookups lookups = j.ImplAgain().GetIdentifiedLookups();
       ASSERT_EQ(lookups.size(), 2u);
       // Both kind and id are checked, since one table holds subjects and families alike and the
       // id alone doesn't tell which it is.
       EXPECT_EQ(lookups.at(u"kim|4A").kind, OBJECT_KIND_SUBJECT);
       EXPECT_EQ(lookups.at(u"kim|4A").id, j.subjectA);
       EXPECT_EQ(lookups.at(u"lee|4B").kind, OBJECT_KIND_FAMILY);
       EXPECT_EQ(lookups.at(u"lee|4B").id, j.familyB);
     }},
    {"GetIdentifiedLookups",
     [](ContractJob& j) {
       EXPECT_TRUE(j.Impl().GetIdentifiedLookups().empty());
       j.Impl().AddIdentifiedLookup(u"kim|4A", Subject(j.subjectA));
       j.Impl().AddIdentifiedLookup(u"kim|4A", Subject(j.subjectB));
       // The job database keeps the first object of a key, a job file the last.
       const CObjectID kept = j.Database() ? j.subjectA : j.subjectB;
       EXPECT_EQ(j.ImplAgain().GetIdentifiedLookups().at(u"kim|4A").id, kept);
     }},
    {"GetRetouches",
     [](ContractJob& j) {
       EXPECT_TRUE(j.Impl().GetRetouches(0).empty());
       // A request that is pending and not locked is listed under filter 0; the later cases ask
       // for locked and completed ones with filters of their own.
       j.Impl().SetRetouchPending(Subject(j.subjectC), true, false);
       const CRetouchRequests requests = j.ImplAgain().GetRetouches(0);
       ASSERT_EQ(requests.size(), 1u);
       EXPECT_EQ(requests[0].Object.kind, OBJECT_KIND_SUBJECT);
       EXPECT_EQ(requests[0].Object.id, j.subjectC);
       EXPECT_FALSE(requests[0].RetouchID.IsEmpty());
     }},
    {"LockRetouch",
     [](ContractJob& j) {
       const CString request = PendingRequest(j, j.subjectA);
       ASSERT_FALSE(request.IsEmpty());
       // The returned code is the holder's proof of the lock and has to be passed on to
       // CompleteRetouch. An empty code means that the lock was refused.
       const CString code = j.Impl().LockRetouch(request, u"robin", false);
       EXPECT_FALSE(code.IsEmpty());
       if (!j.Database()) return;                                            // a job file locks nothing
       EXPECT_TRUE(j.Impl().LockRetouch(request, u"sam", false).IsEmpty());  // held by robin
       const std::optional<CRetouchRequest> locked =
           RequestFor(j.ImplAgain().GetRetouches(RETOUCH_FILTER_LOCKED), Subject(j.subjectA));
       ASSERT_TRUE(locked);
       EXPECT_EQ(locked->Status, RETOUCH_LOCKED);
       EXPECT_EQ(locked->LockedBy, W(u"robin"));
     }},
    {"CompleteRetouch",
     [](ContractJob& j) {
       const CString request = PendingRequest(j, j.subjectB);
       ASSERT_FALSE(request.IsEmpty());
       const CString code = j.Impl().LockRetouch(request, u"robin", false);
       if (j.Database()) {
         // The wrong code is tried first, and must be refused without closing the request: the
         // call with the right code afterwards still has to succeed.
         EXPECT_FALSE(j.Impl().CompleteRetouch(request, u"wrong code", true));
       }
       EXPECT_TRUE(j.Impl().CompleteRetouch(request, code, true));
       CTheDocumentImpl& again = j.ImplAgain();
       EXPECT_FALSE(again.IsRetouchPending(Subject(j.subjectB)));
       if (j.Database()) {
         const std::optional<CRetouchRequest> done =
             RequestFor(again.GetRetouches(RETOUCH_FILTER_COMPLETED), Subject(j.subjectB));
         ASSERT_TRUE(done);
         // CompleteRetouch is given no name. "robin" can only come from the lock, so the name
         // given to LockRetouch must outlast it.
         EXPECT_EQ(done->CompletedBy, W(u"robin"));
       }
     }},
    {"AddRetouches",
     [](ContractJob& j) {
       // The order is processed before AddRetouches runs, as the requests are made from orders.
       // The key is kept to check that the request names the order it came from.
       const CString order = ProcessedOrder(j, j.subjectD, Product(5, u"RT", u"Retouch"), 1);
       j.Impl().AddRetouches();
       j.Impl().AddRetouches();  // a request already made is not made again
       const CRetouchRequests requests = j.ImplAgain().GetRetouches(RETOUCH_FILTER_PRODUCT);
       if (!j.Database()) {
         EXPECT_TRUE(requests.empty());  // a job file makes no requests from orders
         return;
       }
       ASSERT_EQ(requests.size(), 1u);
       EXPECT_EQ(requests[0].OrderKey, order);
       EXPECT_EQ(requests[0].Object.kind, OBJECT_KIND_SUBJECT);
       EXPECT_EQ(requests[0].Object.id, j.subjectD);
     }},
};

}  // namespace contract_orders

// Returns a view of the table above: its first case and the count. The table lives as long as the
// program, so the view stays valid, and std::size picks up added cases without a change here.
// These functions stand outside the namespace so that code elsewhere can call them by their plain
// names.
ContractCaseList OrderItemContractCases() {
  return {contract_orders::kOrderItemCases, std::size(contract_orders::kOrderItemCases)};
}
ContractCaseList PreOrderContractCases() {
  return {contract_orders::kPreOrderCases, std::size(contract_orders::kPreOrderCases)};
}
ContractCaseList OfferContractCases() {
  return {contract_orders::kOfferCases, std::size(contract_orders::kOfferCases)};
}
// This table holds more than identification: the look-up and retouch cases are run through it as
// well.
ContractCaseList IdentifyContractCases() {
  return {contract_orders::kIdentifyCases, std::size(contract_orders::kIdentifyCases)};
}
