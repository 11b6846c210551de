// The order of queue pages in the print run: the cases of the queue sort, and the comparison's
// laws over random pages, which std::sort needs.
#include <algorithm>
#include <functional>
#include <numeric>
#include <random>
#include <string>

#include "document/detailsvalues.h"
#include "document/queues/queuepageorder.h"
#include "orders/order.h"
#include "queuesvojfixture.h"
#include "win32/codepage.h"

namespace {

using queuesvoj::QueueJob;

// A job with subjects Anna and Bob, a family whose responsible member is Bob, a family with no
// responsible member, a folder, and two orders.
class QueueOrder : public ::testing::Test {
 protected:
  // Each step uses ids that an earlier one returned: the families need Anna and Bob from
  // job.Setup(), and the responsibility mark goes on a member who has already been added.
  // ASSERT_TRUE ends SetUp at once if the job could not be built.
  void SetUp() override {
    ASSERT_TRUE(job.Setup());
    // Pages go into the first queue of the job. at() throws when there is none, instead of handing
    // an invalid name to the pages.
    queue = Voj().GetQueueNames().at(0);
    folder = Voj().AddFolderWithDetails(CString(), u"5B", CDetailValues());
    withParent = Voj().AddFamilyWithDetails(CString(), CString(), u"Smiths", CDetailValues());
    Voj().AddFamilyMember(withParent, job.anna);
    Voj().AddFamilyMember(withParent, job.bob);
    FamilyMemberInfo responsible;
    // Only Bob gets this mark. Anna is a member of the same family, so a family page that sorts
    // with Bob and not with Anna shows that responsibility, not mere membership, picks the
    // subject.
    responsible.Responsibility = true;
    Voj().SetFamilyMemberOrder(withParent, job.bob, responsible);
    orphans = Voj().AddFamilyWithDetails(CString(), CString(), u"Others", CDetailValues());
    // Two orders share the date 45000.0 and the third has 46000.0, so the date alone can't
    // separate o-early from o-same. Item keys run on across the orders, i1 to i4, and no two
    // orders share one.
    AddOrder(u"o-early", 45000.0, {u"i1", u"i2"});
    AddOrder(u"o-late", 46000.0, {u"i3"});
    AddOrder(u"o-same", 45000.0, {u"i4"});
  }
  CTheDocumentVOJ& Voj() { return job.Voj(); }
  CTheDocument& Doc() { return *job.document; }

  // Every order is placed for Anna, whichever subject, folder or family the page made for it
  // shows. The items carry the order's key, and pages refer to both by key through OrderKey and
  // OrderItemKey.
  void AddOrder(const CString& key, DATE date, std::initializer_list<const char16_t*> items) {
    COrder order(ORDER_SOURCE_PAPER, date, key, CString(), CTypedObjectID(OBJECT_KIND_SUBJECT, job.anna));
    for (const char16_t* item : items)
      order.m_items.Append(COrderItem(item, key, ORDER_OWNER_SUBJECT, CString(), CString(), u"PK", u"A",
                                      u"Name", CString(), CString(), 1));
    Voj().ProcessOrders(order);
  }

  // Builds a page from the least a test needs, lets the caller change it, and then adds it to the
  // queue. The change must come before AddQueuePage, which takes the finished entry. The result is
  // the key by which the comparisons name the page.
  CString Page(const CTypedObjectID& object, std::function<void(CQueueEntry&)> adjust = {}) {
    CQueueEntry entry;
    entry.QueueKey = queue;
    entry.Object = object;
    entry.Copies = 1;
    // The default argument is an empty std::function, and calling one of those throws
    // std::bad_function_call, so it is tested first.
    if (adjust) adjust(entry);
    return Voj().AddQueuePage(entry);
  }
  CTypedObjectID Subject(const CString& id) { return CTypedObjectID(OBJECT_KIND_SUBJECT, id); }

  // Builds a sort from type and field pairs, leaving each key's direction at its default. The list
  // may be shorter than sort.keys but not longer, because the index isn't checked.
  static CQueueSort Sort(std::initializer_list<std::pair<int32_t, const char16_t*>> keys) {
    CQueueSort sort;
    // All slots are reset before the given ones are filled, so the slots after the last given key
    // are default keys. Several cases below depend on such an empty key.
    for (auto& key : sort.keys) key = CObjectsSortKey();
    int i = 0;
    for (const auto& [type, field] : keys) {
      sort.keys[i].Type = type;
      // The index moves on only here, after the last assignment to the slot. A further assignment
      // placed after this one would land in the next slot.
      sort.keys[i++].Field = field;
    }
    return sort;
  }

  // Keys with their directions.
  static CQueueSort SortOf(std::initializer_list<std::tuple<int32_t, const char16_t*, bool>> keys) {
    // Works as Sort does, with the same limit on the number of keys, but also sets Ascending for
    // each given key.
    CQueueSort sort;
    for (auto& key : sort.keys) key = CObjectsSortKey();
    int i = 0;
    for (const auto& [type, field, ascending] : keys) {
      sort.keys[i].Type = type;
      sort.keys[i].Field = field;
      sort.keys[i++].Ascending = ascending;
    }
    return sort;
  }

  QueueJob job;
  CString queue;
  // Filled by SetUp from the ids the job hands out, so tests must use these and not fixed texts.
  CObjectID folder, withParent, orphans;
};

// The subject comparison under the queue order, for ids the job does not know.
TEST_F(QueueOrder, UnknownSubjectsCompareAntisymmetrically) {
  // A sort with no keys set, so the result comes from the comparison's own rules for subjects.
  const CQueueSort none = Sort({});
  const struct {
    const char16_t *first, *second;
    // The sign expected for first against second. Ids that are numbers compare by value: 9 comes
    // before 10, though as text "10" would come first. A number comes before text, and text
    // compares as text.
    int expected;
  } cases[] = {{u"9", u"10", -1}, {u"10", u"abc", -1}, {u"abc", u"abd", -1}, {u"9", u"9", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(CStringA(CString(c.first)).GetString()) + " " +
                 CStringA(CString(c.second)).GetString());
    // Only the sign of a result counts, so both are reduced to -1, 0 or 1 before the check.
    // Swapping the arguments must flip the sign, and for 9 against 9 both must be 0.
    const int forward = Doc().CompareItems(c.first, c.second, none, nullptr, false);
    const int backward = Doc().CompareItems(c.second, c.first, none, nullptr, false);
    EXPECT_EQ((forward > 0) - (forward < 0), c.expected);
    EXPECT_EQ((backward > 0) - (backward < 0), -c.expected);
  }
  // An id the job doesn't know goes before a subject it does know, whichever side it is passed on.
  EXPECT_LT(Doc().CompareItems(u"10", job.anna, none, nullptr, false), 0);
  EXPECT_GT(Doc().CompareItems(job.anna, u"10", none, nullptr, false), 0);
}

// Pages are built first, each differing from its partner in the property a case is about. A table
// then pairs them under a sort and gives the expected sign, which is checked in both directions.
TEST_F(QueueOrder, TheSortsCasesPutPagesInTheirPlaces) {
  // A folder page on the earlier order. By order date it goes before annaLate, by kind of object
  // after it, so this pair shows which of the two rules a sort applied.
  const CString folderEarly = Page(CTypedObjectID(OBJECT_KIND_FOLDER, folder), [](CQueueEntry& e) {
    e.OrderKey = u"o-early";
    e.OrderItemKey = u"i2";
  });
  const CString annaLate = Page(Subject(job.anna), [](CQueueEntry& e) {
    e.OrderKey = u"o-late";
    e.OrderItemKey = u"i3";
  });
  // This page shows Bob, and it shares o-early with the folder page. With the order equal, item i1
  // goes before i2.
  const CString annaFirstItem = Page(Subject(job.bob), [](CQueueEntry& e) {
    e.OrderKey = u"o-early";
    e.OrderItemKey = u"i1";
  });
  const CString annaPlain = Page(Subject(job.anna));
  const CString annaPrinted = Page(Subject(job.anna));
  // The status is set on the stored page through its key, after the page is added. Otherwise
  // annaPrinted is made just like annaPlain, so only the {printed} key's rule is at work between
  // them.
  Voj().SetQueuePageStatus(annaPrinted, true);
  const CString bobPlain = Page(Subject(job.bob));
  const CString familyPage = Page(CTypedObjectID(OBJECT_KIND_FAMILY, withParent));
  const CString orphanPage = Page(CTypedObjectID(OBJECT_KIND_FAMILY, orphans));
  const CString folderPage = Page(CTypedObjectID(OBJECT_KIND_FOLDER, folder));
  const CString noObject = Page(CTypedObjectID());
  // The three item pages share a subject and the pose Z, which leaves the item text to decide: 9,
  // then 12, then abc. Compared as plain text, "12" would go before "9".
  const CString item9 = Page(Subject(job.anna), [](CQueueEntry& e) {
    e.Item = u"9";
    e.Pose = u"Z";
  });
  const CString item12 = Page(Subject(job.anna), [](CQueueEntry& e) {
    e.Item = u"12";
    e.Pose = u"Z";
  });
  const CString itemText = Page(Subject(job.anna), [](CQueueEntry& e) {
    e.Item = u"abc";
    e.Pose = u"Z";
  });
  // Subjects the job does not know, as pages of another job's subjects bring them.
  const CString unknown9 = Page(Subject(u"9"));
  const CString unknown10 = Page(Subject(u"10"));
  // Shows the same subject as annaPlain but differs in owner and layout. The subject key can't
  // tell the two apart, while the later tie-breaks can.
  const CString customerOwned = Page(Subject(job.anna), [](CQueueEntry& e) {
    e.Owner = CTypedObjectID(OBJECT_KIND_CUSTOMER, u"c1");
    e.Layout = u"other";
  });

  // The same pair of pages, annaLate and folderEarly, is compared under this sort and the next
  // two. Here the second slot is empty, so order keys do not take precedence over the kind of
  // object.
  const CQueueSort orderThenEmpty = Sort({{256, u"{order}"}});
  // Fills four slots with order and customer keys, which makes the order decide before the kind of
  // object.
  const CQueueSort allOrders =
      Sort({{256, u"{order}"}, {256, u"{customer}"}, {256, u"{order}"}, {256, u"{customer}"}});
  const CQueueSort plainThenOrder = Sort({{CItemsSort::TYPE_SUBJECT, u""}, {256, u"{order}"}});
  const CQueueSort none = Sort({});
  const CQueueSort printed = Sort({{256, u"{printed}"}});
  const CQueueSort bySubject = Sort({{CItemsSort::TYPE_SUBJECT, u""}});

  struct Case {
    const char* what;
    // A reference, so the sorts declared above must outlive the table. The page keys are held by
    // value.
    const CQueueSort& sort;
    CString first, second;
    bool keysOnly;
    int expected;  // the sign of cmp(first, second)
  };
  // With only the {order} key, Anna's page at 46000 still goes before the folder page at 45000,
  // because subjects go before folders. With four order keys the result turns round: 45000 goes
  // before 46000 and the folder page comes first. With a plain subject key in front, it is back to
  // subject before folder.
  const Case cases[] = {
      {"an empty second key ends the order-first scan", orderThenEmpty, annaLate, folderEarly, false, -1},
      {"four order keys take the order-first path", allOrders, folderEarly, annaLate, false, -1},
      {"a plain key before the order keys ends it", plainThenOrder, annaLate, folderEarly, false, -1},
      {"one order: the earlier item first", allOrders, annaFirstItem, folderEarly, false, -1},
      {"pages without an order go first", allOrders, annaPlain, annaFirstItem, false, -1},
      {"pages without an order in added order", allOrders, annaPlain, bobPlain, false, -1},
      {"none before subject", none, noObject, annaPlain, false, -1},
      {"subject before family", none, bobPlain, orphanPage, false, -1},
      {"family before folder", none, orphanPage, folderPage, false, -1},
      {"a family page sorts after its responsible member's own page", bySubject, bobPlain, familyPage, false,
       -1},
      {"a family without one sorts as a family", bySubject, bobPlain, orphanPage, false, -1},
      {"unprinted before printed", printed, annaPlain, annaPrinted, false, -1},
      {"keysOnly: what the keys cannot tell apart is equal", bySubject, annaPlain, customerOwned, true, 0},
      {"... and the tie-breaks tell it otherwise", bySubject, annaPlain, customerOwned, false, -1},
      {"items: 9 before 12", bySubject, item9, item12, false, -1},
      {"items: numbers before text", bySubject, item12, itemText, false, -1},
      {"a page equals itself", bySubject, annaPlain, annaPlain, false, 0},
      {"unknown subjects by their ids' order", none, unknown9, unknown10, false, -1},
      {"unknown subjects before known ones", none, unknown10, annaPlain, false, -1},
  };
  // Each case runs both ways, so the table needs only one direction. The page compared with itself
  // expects 0, which is its own negative and passes both checks.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int forward = Doc().CompareQueueEntries(c.sort, c.first, c.second, c.keysOnly);
    const int backward = Doc().CompareQueueEntries(c.sort, c.second, c.first, c.keysOnly);
    EXPECT_EQ((forward > 0) - (forward < 0), c.expected);
    EXPECT_EQ((backward > 0) - (backward < 0), -c.expected);
  }

  // The subjects' order is their names' and keys'; the family page takes Bob's place in it.
  const int annaBob = Doc().CompareQueueEntries(bySubject, annaPlain, bobPlain, false);
  // Which of Anna and Bob goes first is not fixed here, only that they differ. A tie would leave
  // no direction for the next check to compare with.
  ASSERT_NE(annaBob, 0);
  // If Anna's page goes before Bob's, it must also go before the family page, and if after, then
  // after. Comparing the two truth values covers both outcomes.
  EXPECT_EQ(Doc().CompareQueueEntries(bySubject, annaPlain, familyPage, false) < 0, annaBob < 0);

  // CompareQueuePages takes no sort argument and uses the one set here, unlike CompareQueueEntries
  // above.
  Voj().SetQueueSort(printed);
  EXPECT_LT(Doc().CompareQueuePages(annaPlain, annaPrinted), 0);
  // A key that no page has must raise an error, not count as equal or as first.
  EXPECT_THROW(Doc().CompareQueuePages(annaPlain, u"gone"), CMyException);
}

// Random pages of every kind the job file holds, with owners, orders, items and poses that
// collide often.
TEST_F(QueueOrder, TheComparisonIsAStrictWeakOrderThatStdSortCanUse) {
  // The seed is fixed, so the generator gives the same sequence on each run and a failure can be
  // repeated.
  std::mt19937 random(20261214);
  // Returns a reference into the list, so nothing is copied and the list must outlive the use. The
  // list must not be empty, since size - 1 would then wrap to the largest size_t.
  const auto pick = [&random](auto& list) -> const auto& {
    return list[std::uniform_int_distribution<size_t>(0, std::size(list) - 1)(random)];
  };
  const CTypedObjectID objects[] = {Subject(job.anna),
                                    Subject(job.bob),
                                    CTypedObjectID(OBJECT_KIND_FAMILY, withParent),
                                    CTypedObjectID(OBJECT_KIND_FAMILY, orphans),
                                    CTypedObjectID(OBJECT_KIND_FOLDER, folder),
                                    CTypedObjectID(OBJECT_KIND_IMAGE, u"7"),
                                    CTypedObjectID()};
  // The owners collide on purpose-built edges: 9 and 10 differ as number and as text, id 10 occurs
  // under two kinds, and one owner has a text where the others have an id.
  const CTypedObjectID owners[] = {CTypedObjectID(),
                                   CTypedObjectID(OBJECT_KIND_CUSTOMER, u"9"),
                                   CTypedObjectID(OBJECT_KIND_CUSTOMER, u"10"),
                                   CTypedObjectID(OBJECT_KIND_TICKET, u"10"),
                                   Subject(job.anna),
                                   CTypedObjectID(3, u"Mrs Smith")};
  // The empty pair stands twice among six, so about a third of the pages have no order. Each other
  // pair names an item together with the order that holds it.
  const std::pair<const char16_t*, const char16_t*> orders[] = {{u"", u""},          {u"o-early", u"i1"},
                                                                {u"o-early", u"i2"}, {u"o-late", u"i3"},
                                                                {u"o-same", u"i4"},  {u"", u""}};
  // These include texts that are near ties: 9 and 09 have one numeric value, and abc and Abc
  // differ only by case. Such values are where a comparison that mixes number and text rules can
  // become intransitive.
  const char16_t* items[] = {u"", u"9", u"10", u"09", u"abc", u"Abc"};
  const char16_t* poses[] = {u"", u"A", u"a", u"B"};
  // The object kind is listed twice, so it comes up in about two of five pages. The bare 7 tests a
  // kind given as a number and not by a named constant.
  const int32_t kinds[] = {QUEUE_PAGE_OBJECT, QUEUE_PAGE_OBJECT, QUEUE_PAGE_LIST, QUEUE_PAGE_DIGITAL, 7};
  std::vector<CString> pages;
  for (int i = 0; i < 200; ++i) {
    pages.push_back(Page(pick(objects), [&](CQueueEntry& e) {
      e.PageKind = pick(kinds);
      // A list page repeats its object as a list of one. This must come after PageKind is picked,
      // as the digital settings below do too.
      if (e.PageKind == QUEUE_PAGE_LIST) e.Objects = CTypedObjectList{e.Object.kind, {e.Object.id}};
      if (e.PageKind == QUEUE_PAGE_DIGITAL) {
        e.Digital.Mode = 2;
        e.Digital.Size1 = e.Digital.Size2 = -1;
      }
      // About one page in five features Bob, whatever its object is, so object and featured
      // subject often disagree.
      if (random() % 5 == 0) e.Featured = Subject(job.bob);
      e.Owner = pick(owners);
      const auto& order = pick(orders);
      e.OrderKey = order.first;
      e.OrderItemKey = order.second;
      e.Item = pick(items);
      e.Pose = pick(poses);
      e.Layout = random() % 2 ? u"8x10" : u"5x7";
      e.DeliveryOptionCode = random() % 2 ? u"post" : u"Post";
      e.Origin = int32_t(random() % 3);
    }));
    // About a quarter of the pages are marked printed, once they exist and have a key.
    if (random() % 4 == 0) Voj().SetQueuePageStatus(pages.back(), true);
  }
  // Twins: pages that differ in nothing the comparison sees.
  for (int i = 0; i < 10; ++i) pages.push_back(Page(Subject(job.anna)));

  // Between them the sorts cover no keys at all, four order keys, order keys mixed with a folder
  // key, and the other named fields, with {unknown} as a field name among them.
  const CQueueSort sorts[] = {
      CQueueSort(),
      Sort({{256, u"{order}"}, {256, u"{customer}"}, {256, u"{order}"}, {256, u"{customer}"}}),
      Sort({{256, u"{customer}"}, {CItemsSort::TYPE_FOLDER, u""}, {256, u"{printed}"}}),
      Sort({{256, u"{time}"}, {256, u"{type}"}, {256, u"{delivery-code}"}, {256, u"{order-source}"}}),
      Sort({{256, u"{description}"}, {256, u"{size-code}"}, {256, u"{price-code}"}, {256, u"{unknown}"}}),
  };
  // 200 random pages and 10 twins make 210.
  const size_t n = pages.size();
  for (size_t s = 0; s < std::size(sorts); ++s) {
    SCOPED_TRACE("sort " + std::to_string(s));
    Voj().SetQueueSort(sorts[s]);
    // Holds the sign for every ordered pair, 210 * 210 = 44100 of them, with a against b at a * n
    // + b. The checks below then read the table and need not run the comparison again.
    std::vector<int> table(n * n);
    for (size_t a = 0; a < n; ++a)
      for (size_t b = 0; b < n; ++b) {
        const int result = Doc().CompareQueuePages(pages[a], pages[b]);
        table[a * n + b] = (result > 0) - (result < 0);
      }
    const auto cmp = [&](size_t a, size_t b) { return table[a * n + b]; };
    // Failures are counted and checked once per sort, which keeps a broken rule from printing
    // thousands of messages.
    int asymmetric = 0, intransitive = 0;
    for (size_t a = 0; a < n; ++a)
      for (size_t b = 0; b < n; ++b)
        if (cmp(a, b) != -cmp(b, a)) ++asymmetric;
    EXPECT_EQ(asymmetric, 0);
    // All triples would be 210 cubed, about 9.3 million, so a random sample of 200000 stands for
    // them.
    for (int t = 0; t < 200000; ++t) {
      const size_t a = random() % n, b = random() % n, c = random() % n;
      // Less and equivalence both carry over.
      if (cmp(a, b) > 0 || cmp(b, c) > 0) continue;
      // Both inputs are 0 or -1 here, so the smaller is the result that must carry over. With a
      // before b (-1) and b equal to c (0), a must go before c (-1); with 0 and 0, a and c must be
      // equal too. That second part is what makes the order a strict weak one.
      if (cmp(a, c) != std::min(cmp(a, b), cmp(b, c))) ++intransitive;
    }
    EXPECT_EQ(intransitive, 0);

    // Gathered once for all pages, the order agrees with the comparison of each pair.
    const CQueuePageOrder order(Doc(), sorts[s], std::vector<CObjectID>(pages.begin(), pages.end()));
    // Compare takes positions in the page list, and its result is checked against the sign itself,
    // so it must return exactly -1, 0 or 1.
    int disagreeing = 0;
    for (size_t a = 0; a < n; ++a)
      for (size_t b = 0; b < n; ++b) disagreeing += order.Compare(a, b) != cmp(a, b);
    EXPECT_EQ(disagreeing, 0);

    // Handed the pages a walk of the queue keeps (every other one here), as the print run does.
    CQueuePageOrder walked(Doc(), sorts[s]);
    // Translates a position in the walked order to the page's position in pages. It grows in step
    // with the Gather calls, so kept[i] belongs to the i-th gathered page.
    std::vector<size_t> kept;
    size_t met = 0;
    Voj().VisitQueuePages(nullptr, QUEUE_TEXT_ALL, [&](std::u16string_view key, const CQueueEntry& entry) {
      // The counter advances for skipped pages too. Pages 0, 2, 4 and so on are kept, 105 of the
      // 210.
      if (met++ % 2) return;
      // The walk gives pages by key and in its own order, so the position is looked up and not
      // taken from the counter.
      kept.push_back(size_t(std::find(pages.begin(), pages.end(), CString(key)) - pages.begin()));
      walked.Gather(entry, entry.IsPrinted());
    });
    // Comes after the last Gather and before the first Compare.
    walked.Finish();
    // The counts must match before kept is used to translate positions. The next check shows that
    // the walk met each of the 210 pages, so the half that was kept is the intended one.
    ASSERT_EQ(walked.GetCount(), kept.size());
    ASSERT_EQ(met, n);
    disagreeing = 0;
    for (size_t a = 0; a < kept.size(); ++a)
      for (size_t b = 0; b < kept.size(); ++b) disagreeing += walked.Compare(a, b) != cmp(kept[a], kept[b]);
    EXPECT_EQ(disagreeing, 0);

    // Sorts a copy, because the positions in pages are what the table and the other sorts' checks
    // refer to.
    std::vector<CString> sorted = pages;
    std::sort(sorted.begin(), sorted.end(),
              [&](const CString& a, const CString& b) { return Doc().CompareQueuePages(a, b) < 0; });
    // A plain insertion sort serves as the reference. Each page moves left from the end while its
    // left neighbour is greater, and stops at an equal one, so equal pages keep the order they
    // were added in.
    std::vector<CString> inserted;
    for (const CString& page : pages) {
      auto at = inserted.end();
      while (at != inserted.begin() && Doc().CompareQueuePages(*(at - 1), page) > 0) --at;
      inserted.insert(at, page);
    }
    // The two results are compared by rank and not by key: std::sort isn't stable, so pages that
    // compare equal may stand in either order.
    for (size_t i = 0; i < n; ++i) EXPECT_EQ(Doc().CompareQueuePages(sorted[i], inserted[i]), 0) << i;
  }
}

// Pages of every kind the order tells apart, sorted by keys of every kind, with ties, empty values
// and descending keys: each sort gives the order recorded here, as the pages' letters.
TEST_F(QueueOrder, PagesOfSubjectsCompareAsEachPairDoesAlone) {
  // Many pages of subjects only, in and out of folders, with equal names: the order over all of
  // them must compare every two pages as an order over just those two does.
  const CObjectID other = Voj().AddFolderWithDetails(CString(), u"4A", CDetailValues());
  std::vector<CObjectID> subjects{job.anna, job.bob};
  // With the loop below, the first anna has no folder and the second is in 4A, while both Carls
  // are in 5B. Equal names thus occur both across folders and within one.
  const char16_t* names[] = {u"anna", u"Carl", u"anna", u"Dora", u"Carl"};
  for (int i = 0; i < 5; ++i)
    subjects.push_back(Voj().AddItemWithDetails(i % 3 == 0   ? CString()
                                                : i % 3 == 1 ? folder
                                                             : other,
                                                names[i], CDetailValues()));
  std::vector<CObjectID> pages;
  // Gives 14 pages, two for each of the 7 subjects. As 7 is odd, a subject's two pages get
  // different layouts: subject 0 has page 0 with 5x7 and page 7 with 8x10.
  for (size_t i = 0; i < subjects.size() * 2; ++i)
    pages.push_back(Page(Subject(subjects[i % subjects.size()]),
                         [&](CQueueEntry& e) { e.Layout = i % 2 ? u"8x10" : u"5x7"; }));
  constexpr int32_t kSubject = CItemsSort::TYPE_SUBJECT, kFolder = CItemsSort::TYPE_FOLDER;
  // The sorts place the folder key first, in the middle or nowhere, and mix descending with
  // ascending keys.
  const CQueueSort sorts[] = {
      CQueueSort(),
      SortOf({{kSubject, u"", false}}),
      SortOf({{kFolder, u"", false}, {kSubject, u"{label}", true}}),
      SortOf({{kSubject, u"{image:tag}", true}, {kFolder, u"", false}, {kSubject, u"", false}}),
      SortOf({{kSubject, u"", true}, {256, u"{description}", false}}),
  };
  for (size_t s = 0; s < std::size(sorts); ++s) {
    // Built once from all pages, so anything it works out for the whole set is in use when a pair
    // is compared.
    const CQueuePageOrder order(Doc(), sorts[s], pages);
    for (size_t a = 0; a < pages.size(); ++a)
      for (size_t b = 0; b < pages.size(); ++b) {
        // Compares just the two pages under the sort passed in, with the tie-breaks on (keysOnly
        // is false). Only its sign is taken, as Compare gives -1, 0 or 1.
        const int alone = Doc().CompareQueueEntries(sorts[s], pages[a], pages[b], false);
        EXPECT_EQ(order.Compare(a, b), alone < 0   ? -1
                                       : alone > 0 ? 1
                                                   : 0)
            << "sort " << s << ", " << a << ", " << b;
      }
  }
}

// Builds 23 pages, named a to w by the order they are added, and checks the complete order under
// each sort against a fixed string. The letters depend on positions, so inserting or moving an add
// call shifts every later letter in the expected strings.
TEST_F(QueueOrder, SortsOfEveryKeyKindGiveTheirRecordedOrders) {
  CDetailField grade;
  grade.ID = u"G1";
  grade.Name = u"Grade";
  // The present field set is read, extended and written back, so the subject fields that are
  // already there stay.
  CDetailFields fields = Doc().GetSubjectFieldSet();
  fields.Add(grade);
  Voj().SetSubjectFieldSet(fields);
  // Null leaves the grade unset, which is a different case from an empty text. The grades used are
  // 3, 10 and none, so number order and text order would disagree on 3 and 10.
  const auto graded = [](const char16_t* value) {
    CDetailValues values;
    if (value) values.SetValue(u"G1", _variant_t(value));
    return values;
  };
  Voj().SetItemDetails(job.anna, graded(u"3"));
  const CObjectID carl = Voj().AddItemWithDetails(folder, u"carl", graded(u"3"));
  const CObjectID lowerAnna = Voj().AddItemWithDetails(folder, u"anna", graded(u"10"));
  const CObjectID ungraded = Voj().AddItemWithDetails(CString(), u"Dora", graded(nullptr));
  // Subjects that no key tells apart would go by their generated keys.
  Voj().SetItemHeight(carl, u"4'");
  // Different heights keep the order between Carl and Dora from resting on generated keys, which
  // the expected strings could not fix.
  Voj().SetItemHeight(ungraded, u"5'");

  std::vector<CString> pages;
  // The layout is set before the caller's change, so a page can override it, as b does. Each call
  // appends one page, whose index gives its letter.
  const auto add = [&](const CTypedObjectID& object, std::function<void(CQueueEntry&)> adjust = {}) {
    pages.push_back(Page(object, [&](CQueueEntry& e) {
      e.Layout = u"8x10";
      if (adjust) adjust(e);
    }));
  };
  // Captures by value, since the returned function outlives this call's parameters. The pointers
  // stay valid because they point to string literals.
  const auto ordered = [](const char16_t* order, const char16_t* item) {
    return [=](CQueueEntry& e) {
      e.OrderKey = order;
      e.OrderItemKey = item;
    };
  };
  add(Subject(job.anna));                                                               // a
  add(Subject(job.anna), [](CQueueEntry& e) { e.Layout = u"5x7"; });                    // b
  add(Subject(job.bob));                                                                // c
  // Pose and item pull opposite ways on d and e: d has pose B with item 9, e has pose A with item
  // 10. The recorded orders put d first, except under descending {time}, where the page added
  // later leads.
  add(Subject(carl), [](CQueueEntry& e) { e.Pose = u"B", e.Item = u"9"; });             // d
  add(Subject(carl), [](CQueueEntry& e) { e.Pose = u"A", e.Item = u"10"; });            // e
  add(Subject(lowerAnna));                                                              // f
  add(Subject(ungraded));                                                               // g
  add(CTypedObjectID(OBJECT_KIND_FAMILY, withParent));                                  // h
  add(CTypedObjectID(OBJECT_KIND_FAMILY, orphans));                                     // i
  add(CTypedObjectID(OBJECT_KIND_FOLDER, folder));                                      // j
  add(CTypedObjectID());                                                                // k
  add(Subject(job.bob), [](CQueueEntry& e) { e.Pose = u"a", e.Item = u"09"; });         // l
  add(CTypedObjectID(OBJECT_KIND_IMAGE, u"7"), [](CQueueEntry& e) { e.Pose = u"A"; });  // m
  add(Subject(job.anna), ordered(u"o-early", u"i1"));                                   // n
  add(CTypedObjectID(OBJECT_KIND_FOLDER, folder), ordered(u"o-early", u"i2"));          // o
  add(Subject(job.bob), ordered(u"o-late", u"i3"));                                     // p
  add(Subject(lowerAnna), ordered(u"o-same", u"i4"));                                   // q
  // r and s have different customers, and delivery codes that differ only by case.
  add(Subject(job.anna), [](CQueueEntry& e) {                                           // r
    e.Owner = CTypedObjectID(OBJECT_KIND_CUSTOMER, u"c1");
    e.DeliveryOptionCode = u"post";
    e.Origin = QUEUE_ORIGIN_ONLINE;
  });
  add(Subject(job.anna), [](CQueueEntry& e) {  // s
    e.Owner = CTypedObjectID(OBJECT_KIND_CUSTOMER, u"c2");
    e.DeliveryOptionCode = u"Post";
    e.Origin = QUEUE_ORIGIN_PREORDER;
  });
  add(Subject(lowerAnna), [&](CQueueEntry& e) {  // t
    e.PageKind = QUEUE_PAGE_LIST;
    e.Objects = CTypedObjectList{OBJECT_KIND_SUBJECT, {lowerAnna}};
  });
  add(CTypedObjectID(), [&](CQueueEntry& e) {  // u
    e.PageKind = QUEUE_PAGE_DIGITAL;
    e.Owner = Subject(job.bob);
    e.Digital.Mode = 2;
    e.Digital.Size1 = e.Digital.Size2 = -1;
  });
  // Made like a, so the two show how ties end: a goes before v in the recorded orders, save under
  // descending {time}.
  add(Subject(job.anna));                       // v
  // The page lists Anna but features Carl, and where the subject decides it stands with Carl's
  // pages d and e, as in the "dew" of the first order.
  add(Subject(job.anna), [&](CQueueEntry& e) {  // w
    e.PageKind = QUEUE_PAGE_LIST;
    e.Objects = CTypedObjectList{OBJECT_KIND_SUBJECT, {job.anna}};
    e.Featured = Subject(carl);
  });
  // Pages b and e. Under the sort with {printed} last, e thus moves behind w, and b behind the
  // other pages of subjects outside a folder.
  Voj().SetQueuePageStatus(pages[1], true);
  Voj().SetQueuePageStatus(pages[4], true);

  constexpr int32_t kSubject = CItemsSort::TYPE_SUBJECT, kFolder = CItemsSort::TYPE_FOLDER;
  const struct {
    CQueueSort sort;
    // Read from first page to last. Under {order} then {customer}, the subject pages without an
    // order come as added, then n and q at 45000, then p at 46000. The family without a
    // responsible member and the two folder pages, i, j and o, end each of these orders, whatever
    // the keys.
    const char* expected;
  } cases[] = {
      {CQueueSort(), "fqdewkmtclphuabrsvngijo"},
      {SortOf({{kSubject, u"", true}}), "kmtclphufqabrsvndewgijo"},
      {SortOf({{kSubject, u"{label}", false}, {256, u"{type}", true}}), "kmtgdewclphubfqarsvnijo"},
      {SortOf({{kSubject, u"{sort}", true}, {kSubject, u"{height}", false}}), "kmtabrsvndewgfqclphuijo"},
      {SortOf({{kSubject, u"{image:tag}", true},
               {kSubject, u"{image:no}", true},
               {kSubject, u"{relative-height}", true}}),
       "kmtclphufqabrsvndewgijo"},
      {SortOf({{kSubject, u"Grade", true}, {kSubject, u"", false}}), "kmtclphugfqabrsvndewijo"},
      {SortOf({{kFolder, u"", true}, {kFolder, u"Room", false}, {256, u"{printed}", true}}),
       "fqdwekmtclphuarsvngbijo"},
      {SortOf({{256, u"{order}", true}, {256, u"{customer}", false}}), "kmtabcdefghlrsuvwnqpijo"},
      {SortOf({{256, u"{description}", true},
               {256, u"{size-code}", true},
               {256, u"{price-code}", true},
               {256, u"{type}", false}}),
       "kmtbuwhclpfqarsvndegijo"},
      {SortOf({{256, u"{time}", false},
               {256, u"{printed}", true},
               {256, u"{delivery-code}", true},
               {256, u"{order-source}", true}}),
       "kmtwvusrqpnlhgfedcbaijo"},
      {SortOf({{256, u"{unknown}", true}, {kSubject, u"", true}, {256, u"{customer}", true}}),
       "kmtbclphfqavndewgursijo"},
      // A folder key after a key that ties them all: the subjects without a folder go first.
      {SortOf({{kSubject, u"{image:tag}", true}, {kFolder, u"", false}}), "kmtclphuabrsvngfqdewijo"},
  };
  const std::vector<CObjectID> ids(pages.begin(), pages.end());
  for (size_t s = 0; s < std::size(cases); ++s) {
    const CQueuePageOrder order(Doc(), cases[s].sort, ids);
    std::string letters;
    // Sorted gives positions in the page list: 0 becomes a and 22 becomes w. More than 26 pages
    // would run past z.
    for (size_t index : order.Sorted()) letters += char('a' + index);
    EXPECT_EQ(letters, cases[s].expected) << "sort " << s;
  }
}

// Subjects that tie on the sort's keys, their plain sort texts and (where compared) their name keys
// go by their full sort texts, label and key included: labels apart only by case, accent or length,
// empty values, numbers as text and names equal once spaces, dots and dashes are gone. The order is
// that of the three texts under the collation, pages of equal texts in the order they were added.
TEST_F(QueueOrder, SubjectsThatTieButForTheirFullSortTextsOrderByThoseTexts) {
  // Starts from an empty set, so these four fields replace the subject fields the job had. The
  // first three have special roles and Caption has none.
  CDetailFields fields;
  const struct {
    const char16_t *id, *name;
    int32_t special;
  } added[] = {{u"S", u"Sort", DETAIL_SPECIAL_SORT},
               {u"L", u"Last", DETAIL_SPECIAL_LASTNAME},
               {u"F", u"First", DETAIL_SPECIAL_FIRSTNAME},
               {u"C", u"Caption", DETAIL_SPECIAL_NONE}};
  for (const auto& field : added) {
    CDetailField f;
    f.ID = field.id;
    f.Name = field.name;
    f.Special = field.special;
    fields.Add(f);
  }
  Voj().SetSubjectFieldSet(fields);
  // Each row differs from a neighbour in one or two texts, so a given stage of the comparison has
  // to decide. Some rows repeat exactly, such as the two with all texts empty, and only the order
  // of adding separates their pages.
  const struct {
    const char16_t *sort, *last, *first, *caption, *key;
  } subjects[] = {
      {u"1", u"Lee", u"Ann", u"b", u"k1"},
      {u"1", u"Lee", u"Ann", u"B", u"k1"},
      {u"1", u"Lee", u"Ann", u"a", u"k1"},
      {u"1", u"Lee", u"Ann", u"\u00E1", u"k1"},
      {u"1", u"Lee", u"Ann", u"A", u"k1"},
      {u"1", u"Lee", u"Ann", u"ab", u"k1"},
      {u"1", u"Lee", u"Ann", u"a", u"K1"},
      {u"1", u"Lee", u"Ann", u"a", u"k\u00ED"},
      {u"1", u"Lee", u"Ann", u"a", u"k"},
      {u"1", u"Lee", u"Ann", u"b", u"k1"},
      {u"1", u"Le-e", u"Ann", u"a", u"k1"},
      {u"1", u"L.ee", u"A nn", u"", u"k1"},
      {u"1", u"lee", u"ann", u"", u"k1"},
      {u"", u"", u"", u"", u""},
      {u"", u"", u"", u"", u""},
      {u"", u"", u"", u"x", u""},
      {u"", u"", u"", u"", u"x"},
      {u"10", u"Lee", u"Ann", u"9", u"k1"},
      {u"9", u"Lee", u"Ann", u"10", u"k1"},
      {u"09", u"Lee", u"Ann", u"10", u"k1"},
      {u"09", u"Lee", u"Ann", u"9", u"k1"},
      {u"9a", u"Lee", u"Ann", u"09", u"k1"},
      {u"9a", u"Lee", u"Ann", u"9", u"k1"},
      {u"x", u"Van Dyke", u"Bo", u"2", u"k1"},
      {u"x", u"VanDyke", u"Bo", u"10", u"k1"},
      {u"x", u"Vandyke", u"Bo", u"1", u"k1"},
      {u"x", u"Abel", u"Bo", u"3", u"k1"},
      {u"x", u"\u00C1bel", u"Bo", u"3", u"k1"},
      {u"x", u"Abel", u"Bo", u"3", u"k1"},
      // One label for all: only the keys tell these apart.
      {u"5", u"Kim", u"Jo", u"same", u"b"},
      {u"5", u"Kim", u"Jo", u"same", u"Ac"},
      {u"5", u"Kim", u"Jo", u"same", u"a"},
      {u"5", u"Kim", u"Jo", u"same", u"\u00E9"},
      {u"5", u"Kim", u"Jo", u"same", u"e"},
      {u"5", u"Kim", u"Jo", u"same", u"ab"},
      {u"5", u"Kim", u"Jo", u"same", u"AB"},
      {u"5", u"Kim", u"Jo", u"same", u""},
      {u"5", u"Kim", u"Jo", u"same", u"\u00E8"},
      {u"5", u"Kim", u"Jo", u"same", u"10"},
      {u"5", u"Kim", u"Jo", u"same", u"9"},
      {u"5", u"Kim", u"Jo", u"same", u"b"},
  };
  std::vector<CString> ids, pages;
  for (const auto& subject : subjects) {
    CDetailValues values;
    const std::pair<const char16_t*, const char16_t*> set[] = {
        {u"S", subject.sort}, {u"L", subject.last}, {u"F", subject.first}, {u"C", subject.caption}};
    // An empty text leaves the field unset, so these rows test missing values. The key text below
    // is set even when it is empty.
    for (const auto& [field, value] : set)
      if (*value) values.SetValue(field, _variant_t(value));
    // Folder and name are passed empty, so a subject's texts come from the detail values and the
    // key. Many rows share a key such as k1, which is why later code refers to subjects by the
    // returned id.
    ids.push_back(Voj().AddItemWithDetails(CString(), CString(), values));
    Voj().SetItemKeyText(ids.back(), subject.key);
  }
  // The last 12 rows are the group with one label. The 12 must follow any change to that group, or
  // the check below compares the wrong rows.
  const size_t sameLabel = std::size(subjects) - 12;
  for (size_t i = sameLabel + 1; i < ids.size(); ++i)
    ASSERT_EQ(Doc().GetItemLabel(ids[i]), Doc().GetItemLabel(ids[sameLabel])) << i;
  // Pages added in an order apart from the subjects', so that ties show which page came first.
  std::vector<size_t> pageSubject(ids.size());
  // pageSubject[p] is the subject shown on page p. The expected order is worked out from the
  // texts, so it holds for whatever order the shuffle gives.
  std::iota(pageSubject.begin(), pageSubject.end(), size_t(0));
  std::shuffle(pageSubject.begin(), pageSubject.end(), std::mt19937(20261217));
  for (size_t s : pageSubject) pages.push_back(Page(Subject(ids[s])));

  const auto collate = [](const CString& a, const CString& b) {
    return win32::CollateCompare(std::u16string_view(a.GetString()), std::u16string_view(b.GetString()),
                                 true);
  };
  // plain and full call the same function and differ only in the last argument, 0 against 1. All
  // three helpers take a page position and go through pageSubject to reach the subject.
  const auto plain = [&](size_t page) { return Doc().GetItemSortText(ids[pageSubject[page]], 0, 0); };
  const auto name = [&](size_t page) { return Doc().GetItemNameSortKey(ids[pageSubject[page]]); };
  const auto full = [&](size_t page) { return Doc().GetItemSortText(ids[pageSubject[page]], 0, 1); };
  using Text = std::function<CString(size_t)>;
  // Each case lists the texts in the order they are consulted. With no keys the plain text comes
  // before the name key, and with a subject key the name key comes first. Order source and
  // delivery code are the same on all these pages, so that sort must give the same order as no
  // keys.
  const struct {
    CQueueSort sort;
    std::vector<Text> texts;
  } cases[] = {
      {Sort({}), {plain, name, full}},
      {Sort({{256, u"{order-source}"}, {256, u"{delivery-code}"}}), {plain, name, full}},
      {Sort({{CItemsSort::TYPE_SUBJECT, u""}}), {name, plain, full}},
  };
  const std::vector<CObjectID> pageIds(pages.begin(), pages.end());
  for (size_t c = 0; c < std::size(cases); ++c) {
    SCOPED_TRACE("sort " + std::to_string(c));
    std::vector<size_t> expected(pages.size());
    std::iota(expected.begin(), expected.end(), size_t(0));
    // Builds the expected order independently: the first text that differs decides. The positions
    // start in ascending order and the sort is stable, so pages whose texts are all equal stay as
    // they were added.
    std::stable_sort(expected.begin(), expected.end(), [&](size_t a, size_t b) {
      for (const Text& text : cases[c].texts)
        if (int result = collate(text(a), text(b))) return result < 0;
      return false;
    });
    // The order must be the same whether or not the document keeps its item labels. The handle is
    // held to the end of the pass, so the labels stay kept while the order is built and read.
    for (bool kept : {false, true}) {
      const std::shared_ptr<void> labels = kept ? Doc().KeepItemLabels() : nullptr;
      const CQueuePageOrder order(Doc(), cases[c].sort, pageIds);
      EXPECT_EQ(order.Sorted(), expected) << "labels kept " << kept;
    }
    // Each pair compared alone agrees with the order of all pages.
    Voj().SetQueueSort(cases[c].sort);
    // Checking neighbours is enough to confirm the sequence for an order that is transitive. The
    // result must be strictly below 0 even for pages with equal texts, because the order of adding
    // still separates them.
    for (size_t i = 1; i < expected.size(); ++i) {
      const int result = Doc().CompareQueuePages(pages[expected[i - 1]], pages[expected[i]]);
      EXPECT_LT(result, 0) << i;
      EXPECT_GT(Doc().CompareQueuePages(pages[expected[i]], pages[expected[i - 1]]), 0) << i;
    }
  }
}

}  // namespace
