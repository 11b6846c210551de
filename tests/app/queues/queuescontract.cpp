/*
 * Runs one set of queue checks against each back end that the test parameter supplies, so that
 * they agree on results and on the events they announce. SetUp makes a new job for each test and
 * TearDown lets it go; in between, the tests work through Doc(). Most attach a QueueEventLog as a
 * sink, make changes, and compare what Take() hands over with the exact lines expected, in order.
 * Take() also empties the log, so each comparison covers just the calls since the last one. Where
 * back ends may differ, keepsEntriesAsGiven chooses the expectation.
 */
#include "queuescontract.h"

#include <stdexcept>

#include "queueeventlog.h"
#include "support/testsupport.h"

// A failure or skip in here keeps the test body from running, so the tests can use the job without
// checking for it.
void QueueContract::SetUp() {
  m_job = GetParam().make();
  if (m_job) return;
  // A back end whose service is there but that could not make a job has failed, whatever the place.
  ASSERT_FALSE(HasFailure()) << GetParam().name << " made no job";
  // FAIL() returns from SetUp, so the skip below is reached only when services are optional. A run
  // that requires them therefore can't pass by quietly skipping a back end.
  if (::velmora::test::ServicesRequired()) FAIL() << GetParam().name << " cannot run here";
  GTEST_SKIP() << GetParam().name << " cannot run here";
}

// This also runs after a failed or skipped SetUp, when there is no job and the reset does nothing.
void QueueContract::TearDown() { m_job.reset(); }

namespace {

std::string QcText(const CString& s) { return CStringToUtf8(s); }

// Builds a page for a single subject. Featured and the group fields keep their defaults, so tests
// that need them set them themselves.
CQueueEntry QcObjectPage(const CString& queue, const CString& subject, int32_t copies) {
  CQueueEntry entry;
  entry.QueueKey = queue;
  entry.PageKind = QUEUE_PAGE_OBJECT;
  entry.Object = CTypedObjectID(OBJECT_KIND_SUBJECT, subject);
  entry.Pose = u"A";
  entry.Layout = u"8x10";
  entry.Item = u"item";
  entry.Copies = copies;
  return entry;
}

// Used on lists that span the whole job, such as GetAllQueuePages, where other entries may be
// present and an exact comparison would be too strict.
bool QcContains(const CIdList& list, const CString& id) {
  for (const CObjectID& each : list)
    if (each == id) return true;
  return false;
}

}  // namespace

TEST_P(QueueContract, QueuesAreAddedNamedAndSelectedWithTheirEvents) {
  QueueEventLog log;
  Doc().AddSink(&log);
  const CString queue = Doc().AddQueue(u"Rush", CString());
  ASSERT_FALSE(queue.IsEmpty());
  // One AddQueue gives two events, and the order matters because the vectors are compared element
  // by element.
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"queues-added " + QcText(queue), "new-queues"}));
  EXPECT_TRUE(QcContains(Doc().GetQueueNames(), queue));
  EXPECT_EQ(Doc().GetQueueName(queue), CString(u"Rush"));
  EXPECT_EQ(Doc().GetQueuePackSet(queue), CString());

  Doc().SelectQueue(queue);
  EXPECT_EQ(Doc().GetSelectedQueue(), queue);
  Doc().SelectPackSet(u"7");
  EXPECT_EQ(Doc().GetSelectedPackSet(), CString(u"7"));
  // Setting the option announces nothing: the log below holds lines for the queue and the pack set
  // alone.
  Doc().SetQueueOption(true);
  EXPECT_TRUE(Doc().GetQueueOption());
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"queues-selected " + QcText(queue), "pack-set 7"}));

  CQueueSort sort;
  sort.keys[0].Type = 256;
  sort.keys[0].Field = u"{printed}";
  sort.keys[0].Ascending = false;
  Doc().SetQueueSort(sort);
  EXPECT_EQ(log.Take(), std::vector<std::string>{"sort"});
  EXPECT_TRUE(Doc().GetQueueSort() == sort);
  // The log is a local variable, so the document has to let go of it before the test returns.
  Doc().RemoveSink(&log);
}

TEST_P(QueueContract, PagesAreAddedChangedFoundAndRemovedWithTheirEvents) {
  const CString queue = Doc().AddQueue(u"Main", CString());
  // Attached after AddQueue so that the queue's own events stay out of the first comparison.
  QueueEventLog log;
  Doc().AddSink(&log);
  const CString page = Doc().AddQueuePage(QcObjectPage(queue, Id(101), 2));
  ASSERT_FALSE(page.IsEmpty());
  // Page events name the queue and then the page: queue 3 with page 12 would give "add 3/12".
  const std::string at = QcText(queue) + "/" + QcText(page);
  EXPECT_EQ(log.Take(), std::vector<std::string>{"add " + at});

  CQueueEntry entry = Doc().GetQueueEntry(page);
  EXPECT_EQ(entry.PageKey, page);
  EXPECT_EQ(entry.QueueKey, queue);
  EXPECT_EQ(entry.PageKind, QUEUE_PAGE_OBJECT);
  EXPECT_EQ(entry.Object, CTypedObjectID(OBJECT_KIND_SUBJECT, Id(101)));
  EXPECT_EQ(entry.Pose, CString(u"A"));
  EXPECT_EQ(entry.Layout, CString(u"8x10"));
  EXPECT_EQ(entry.Item, CString(u"item"));
  EXPECT_EQ(entry.Copies, 2);
  EXPECT_FALSE(Doc().IsQueuePageHeld(page));
  EXPECT_FALSE(Doc().IsQueuePagePrinted(page));

  const CTypedObjectID subject(OBJECT_KIND_SUBJECT, Id(101));
  EXPECT_EQ(Doc().GetQueuePagesOfObject(queue), CIdList{page});
  EXPECT_TRUE(QcContains(Doc().GetAllQueuePages(), page));
  EXPECT_EQ(Doc().FindQueuePages(queue, subject, CTypedObjectID()), CIdList{page});
  EXPECT_EQ(Doc().FindPagesInAllQueues(subject, CTypedObjectID()), CIdList{page});
  EXPECT_TRUE(Doc().IsObjectInQueue(subject));
  EXPECT_FALSE(Doc().IsObjectInQueue(CTypedObjectID(OBJECT_KIND_SUBJECT, Id(102))));

  Doc().SetQueuePageCopies(page, 5);
  Doc().ChangeInQueueObject(page, CTypedObjectID(OBJECT_KIND_SUBJECT, Id(102)));
  // Copies and object are changed by separate calls, and each call announces itself, hence two
  // identical lines.
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"change " + at, "change " + at}));
  entry = Doc().GetQueueEntry(page);
  EXPECT_EQ(entry.Copies, 5);
  EXPECT_EQ(entry.Object, CTypedObjectID(OBJECT_KIND_SUBJECT, Id(102)));
  EXPECT_TRUE(Doc().IsObjectInQueue(CTypedObjectID(OBJECT_KIND_SUBJECT, Id(102))));

  // Each flag is set twice but only two status lines are expected from the four calls, so setting
  // a flag to the value it already has must stay silent.
  Doc().SetQueuePageHeld(page, true);
  Doc().SetQueuePageHeld(page, true);
  Doc().SetQueuePageStatus(page, true);
  Doc().SetQueuePageStatus(page, true);
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"status " + at, "status " + at}));
  EXPECT_TRUE(Doc().IsQueuePageHeld(page));
  EXPECT_TRUE(Doc().IsQueuePagePrinted(page));
  // Held and printed are independent: releasing the page must leave it marked as printed.
  Doc().SetQueuePageHeld(page, false);
  EXPECT_FALSE(Doc().IsQueuePageHeld(page));
  EXPECT_TRUE(Doc().IsQueuePagePrinted(page));
  // Throws away the event from releasing the page, so that the next comparison sees the removal
  // alone.
  log.Take();

  Doc().RemoveQueuePage(page);
  EXPECT_EQ(log.Take(), std::vector<std::string>{"remove " + at});
  EXPECT_TRUE(Doc().GetQueuePagesOfObject(queue).empty());
  EXPECT_FALSE(QcContains(Doc().GetAllQueuePages(), page));
  Doc().RemoveSink(&log);
}

TEST_P(QueueContract, ListPagesTakeAndLoseTheirObjects) {
  const CString queue = Doc().AddQueue(u"Lists", CString());
  CQueueEntry list;
  list.QueueKey = queue;
  list.PageKind = QUEUE_PAGE_LIST;
  // The list starts with a kind but no ids; the images added below match that kind.
  list.Objects.kind = OBJECT_KIND_IMAGE;
  list.Copies = 1;
  const CString page = Doc().AddQueuePage(list);
  ASSERT_FALSE(page.IsEmpty());
  const std::string at = QcText(queue) + "/" + QcText(page);
  QueueEventLog log;
  Doc().AddSink(&log);

  Doc().AddQueuePageObject(page, CTypedObjectID(OBJECT_KIND_IMAGE, Id(11)));
  Doc().AddQueuePageObject(page, CTypedObjectID(OBJECT_KIND_IMAGE, Id(12)));
  EXPECT_EQ(Doc().GetQueuePageObjects(page), (CTypedObjectList{OBJECT_KIND_IMAGE, {Id(11), Id(12)}}));
  EXPECT_EQ(Doc().FindQueuePages(queue, CTypedObjectID(OBJECT_KIND_IMAGE, Id(12)), CTypedObjectID()),
            CIdList{page});

  // The blank id in the middle must survive as a place of its own, so three entries come back, not
  // two. The list also switches from images to subjects here.
  const CTypedObjectList subjects{OBJECT_KIND_SUBJECT, {Id(101), u"", Id(103)}};
  Doc().SetQueuePageObjects(page, subjects);
  EXPECT_EQ(Doc().GetQueuePageObjects(page), subjects);
  // Replacing the list must also update lookups by object: image 12 was found above and must now
  // be gone.
  EXPECT_FALSE(Doc().IsObjectInQueue(CTypedObjectID(OBJECT_KIND_IMAGE, Id(12))));
  EXPECT_TRUE(Doc().IsObjectInQueue(CTypedObjectID(OBJECT_KIND_SUBJECT, Id(103))));

  Doc().ClearQueuePageObjects(page);
  // Clearing drops the ids but keeps the latest kind, so the empty list is still one of subjects.
  EXPECT_EQ(Doc().GetQueuePageObjects(page), (CTypedObjectList{OBJECT_KIND_SUBJECT, {}}));
  // Two adds, one replacement and one clear make four events; replacing with three entries counts
  // once.
  EXPECT_EQ(log.Take(), std::vector<std::string>(4, "change " + at));
  Doc().RemoveSink(&log);
}

TEST_P(QueueContract, SetQueuePageReplacesTheDescription) {
  const CString queue = Doc().AddQueue(u"Main", CString());
  const CString page = Doc().AddQueuePage(QcObjectPage(queue, Id(101), 1));
  // Starting from the stored entry keeps its keys and page kind, so only the four fields set below
  // differ.
  CQueueEntry changed = Doc().GetQueueEntry(page);
  changed.Layout = u"5x7";
  changed.Item = u"other";
  changed.Copies = 3;
  changed.Object = CTypedObjectID(OBJECT_KIND_SUBJECT, Id(104));
  QueueEventLog log;
  Doc().AddSink(&log);
  Doc().SetQueuePage(page, changed);
  // Unlike in the other tests, this string already includes the verb.
  const std::string at = "change " + QcText(queue) + "/" + QcText(page);
  // The object change announces itself before the page does.
  if (GetParam().keepsEntriesAsGiven)
    EXPECT_EQ(log.Take(), std::vector<std::string>{at});
  else
    EXPECT_EQ(log.Take(), (std::vector<std::string>{at, at}));
  const CQueueEntry entry = Doc().GetQueueEntry(page);
  EXPECT_EQ(entry.Layout, CString(u"5x7"));
  EXPECT_EQ(entry.Item, CString(u"other"));
  EXPECT_EQ(entry.Copies, 3);
  EXPECT_EQ(entry.Object, CTypedObjectID(OBJECT_KIND_SUBJECT, Id(104)));
  Doc().RemoveSink(&log);
}

TEST_P(QueueContract, GroupAndCompositePagesFeatureASubjectOnly) {
  const CString queue = Doc().AddQueue(u"Groups", CString());
  CQueueEntry group;
  group.QueueKey = queue;
  group.PageKind = QUEUE_PAGE_GROUP;
  group.GroupPageID = u"31";
  group.Version = u"v2";
  group.Featured = CTypedObjectID(OBJECT_KIND_SUBJECT, Id(101));
  group.Copies = 1;
  const CString page = Doc().AddQueuePage(group);
  ASSERT_FALSE(page.IsEmpty());
  const CQueueEntry entry = Doc().GetQueueEntry(page);
  EXPECT_EQ(entry.PageKind, QUEUE_PAGE_GROUP);
  EXPECT_EQ(entry.GroupPageID, CString(u"31"));
  EXPECT_EQ(entry.Version, CString(u"v2"));
  EXPECT_EQ(entry.Featured, group.Featured);
  // A back end that keeps entries as given leaves Object as it was passed, here unset, and is not
  // asked to refuse anything below. The others report the featured subject as Object too.
  if (GetParam().keepsEntriesAsGiven) {
    EXPECT_EQ(entry.Object, group.Object);
    return;
  }
  EXPECT_EQ(entry.Object, group.Featured);

  QueueEventLog log;
  Doc().AddSink(&log);
  // Taken after the valid group page was added, so a refused add must leave exactly that page and
  // whatever was there before.
  const CIdList before = Doc().GetAllQueuePages();
  for (int32_t kind : {QUEUE_PAGE_GROUP, QUEUE_PAGE_COMPOSITE}) {
    // Copying the accepted group means the group case differs from it in the featured family and
    // an extra composite id.
    CQueueEntry family = group;
    family.PageKind = kind;
    family.CompositePageID = u"41";
    family.Featured = CTypedObjectID(OBJECT_KIND_FAMILY, Id(201));
    EXPECT_THROW(Doc().AddQueuePage(family), std::invalid_argument);
  }
  EXPECT_EQ(Doc().GetAllQueuePages(), before);
  EXPECT_TRUE(log.lines.empty());
  Doc().RemoveSink(&log);
}

TEST_P(QueueContract, PageKindsWithoutAPageAddNothing) {
  const CString queue = Doc().AddQueue(u"Main", CString());
  QueueEventLog log;
  Doc().AddSink(&log);
  // Back ends that keep entries as given store these kinds unchanged, giving two pages. The log is
  // not compared on this path.
  if (GetParam().keepsEntriesAsGiven) {
    for (int32_t kind : {3, 7}) {
      CQueueEntry entry = QcObjectPage(queue, Id(101), 1);
      entry.PageKind = kind;
      const CString page = Doc().AddQueuePage(entry);
      EXPECT_EQ(Doc().GetQueueEntry(page).PageKind, kind);
    }
    EXPECT_EQ(Doc().GetQueuePagesOfObject(queue).size(), 2u);
    Doc().RemoveSink(&log);
    return;
  }
  for (int32_t kind : {3, 7}) {
    CQueueEntry entry = QcObjectPage(queue, Id(101), 1);
    entry.PageKind = kind;
    // An unusable kind is answered with an empty key rather than an exception, unlike a featured
    // family.
    EXPECT_EQ(Doc().AddQueuePage(entry), CString());
  }
  // No event, no page and no object lookup may remain, so a refused add can't be left half done.
  EXPECT_TRUE(log.lines.empty());
  EXPECT_TRUE(Doc().GetQueuePagesOfObject(queue).empty());
  EXPECT_FALSE(Doc().IsObjectInQueue(CTypedObjectID(OBJECT_KIND_SUBJECT, Id(101))));
  Doc().RemoveSink(&log);
}

TEST_P(QueueContract, TypedKeysReachTheQueueSinks) {
  QueueEventLog log;
  Doc().AddSink(&log);
  Doc().FireQueueKey('k', true, 1);
  // The key is logged as its character code, so 'k' appears as 107.
  EXPECT_EQ(log.Take(), std::vector<std::string>{"key 107 shift 1"});
  Doc().RemoveSink(&log);
}
