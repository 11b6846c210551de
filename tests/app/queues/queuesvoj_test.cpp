// Print queues of the job file: the shared queue suite, what the job file does differently, its
// queue defaults on New and Open, the stored "#Packs*" read from hand-made bytes, and saving.
#include <cstdio>
#include <functional>
#include <stdexcept>

#include "core/myexception.h"
#include "core/objectid.h"
#include "document/queues/queuelist.h"
#include "document/queues/queues.h"
#include "orders/packs.h"
#include "queueeventlog.h"
#include "queuescontract.h"
#include "queuesvojfixture.h"

namespace {

using queuesvoj::MessageBoxes;
using queuesvoj::PutList;
using queuesvoj::PutPackCopies;
using queuesvoj::QueueJob;

// Lends a QueueJob to the shared suite. Document() dereferences the job's document, so it may be
// called only after Open() has returned true; the factory below hands out a job only then. Ids
// stay those of the base class, the plain number as text.
class VojQueueContractJob : public QueueContractJob {
 public:
  bool Open() { return m_job.Open(); }
  CTheDocument& Document() override { return *m_job.document; }

 private:
  QueueJob m_job;
};

// The closing true of the back end is keepsEntriesAsGiven: the suite must expect entries back as
// they were handed in, with no checks and no filled-in object.
INSTANTIATE_TEST_SUITE_P(JobFile, QueueContract,
                         ::testing::Values(QueueContractBackEnd{"job file",
                                                                []() -> std::unique_ptr<QueueContractJob> {
                                                                  auto job =
                                                                      std::make_unique<VojQueueContractJob>();
                                                                  // A null job tells the suite that the back end
                                                                  // cannot run here, which is not the same as a failed
                                                                  // test.
                                                                  if (!job->Open()) return nullptr;
                                                                  return job;
                                                                },
                                                                true}),
                         [](const auto&) { return std::string("JobFile"); });

// Fills in the least a page needs. The page key is left unset because AddQueuePage returns the key
// to use, and the page number is read back through GetQueueEntry.
CQueueEntry VojPage(const CString& queue, const CTypedObjectID& object) {
  CQueueEntry entry;
  entry.QueueKey = queue;
  entry.Object = object;
  entry.Layout = u"8x10";
  entry.Copies = 1;
  return entry;
}

// The event logs hold std::string, so keys are turned into UTF-8 before they are compared with
// logged lines.
std::string VojText(const CString& s) { return CStringToUtf8(s); }

// Tests take one of two ways through the job: they change the open document through Voj() and call
// SaveAndReopen, or they put hand-made streams into the file and call Reopen, which reads them.
// The document object outlasts a Reopen, so sinks added before it hear the events of the open.
class QueuesVoj : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so the tests may use job.anna, job.bob
  // and the document without checking them.
  void SetUp() override { ASSERT_TRUE(job.Setup()); }
  CTheDocumentVOJ& Voj() { return job.Voj(); }
  // Answers the first queue in list order. Queues that a test adds come after it, so it still
  // finds the default queue then; at() throws when there is no queue.
  CString DefaultQueue() { return Voj().GetQueueNames().at(0); }
  QueueJob job;
};

TEST_F(QueuesVoj, ANewJobHasOneDefaultQueueSelectedAnnouncedAfterItsFileEvent) {
  QueueJob fresh;
  ASSERT_TRUE(fresh.Open());
  const CIdList queues = fresh.Voj().GetQueueNames();
  ASSERT_EQ(queues.size(), 1u);
  EXPECT_EQ(queues[0].GetLength(), 22);
  EXPECT_EQ(fresh.Voj().GetQueueName(queues[0]), CString(u"[default]"));
  EXPECT_EQ(fresh.Voj().GetQueuePackSet(queues[0]), CString());
  EXPECT_EQ(fresh.Voj().GetSelectedQueue(), queues[0]);
  // The job makes its default queue itself, and that must not count as a change by the user.
  EXPECT_FALSE(fresh.Voj().IsModified());

  subjectsvoj::EventNames names;
  QueueEventLog log;
  // The sinks are added after the first open, so that they record the events of the second
  // NewDocument alone.
  fresh.document->AddSink(&names);
  fresh.document->AddSink(&log);
  ASSERT_TRUE(fresh.Voj().NewDocument(CString((fresh.dir / "second.voj").u16string().c_str()).GetString(), 0,
                                      {}, true));
  const CString second = fresh.Voj().GetQueueNames().at(0);
  // The key of the default queue is made anew for each job; code must not rely on a fixed one.
  EXPECT_NE(second, queues[0]);
  EXPECT_EQ(log.Take(), std::vector<std::string>{"queues-selected " + VojText(second)});
  const std::vector<std::string> events = names.Take();
  const auto fileNew = std::find(events.begin(), events.end(), "FileNewEvent");
  ASSERT_NE(fileNew, events.end());
  // Checked before the dereference below, which would be undefined if FileNewEvent were the last
  // event.
  ASSERT_NE(fileNew + 1, events.end());
  EXPECT_EQ(*(fileNew + 1), "QueuesSelectedEvent");
  // Both sinks were handed over by address and are destroyed before fresh, which was declared
  // first, so they must be taken off the document here.
  fresh.document->RemoveSink(&names);
  fresh.document->RemoveSink(&log);
}

TEST_F(QueuesVoj, TheJobFileAnswersInItsOwnWay) {
  const CString queue = DefaultQueue();
  try {
    Voj().GetQueueEntry(u"no-such-page");
    ADD_FAILURE() << "no exception";
  } catch (const CMyException& e) {
    // An unknown page is reported as a bad argument, with a text that names the queuelist.
    EXPECT_EQ(e.GetHResult(), E_INVALIDARG);
    EXPECT_NE(std::string(e.what()).find("queuelist"), std::string::npos) << e.what();
  }
  EXPECT_THROW(Voj().GetQueueName(u"no-such-queue"), CMyException);

  // A queue key the catalogue does not know: the page is there, but no queue lists it.
  const CString stray =
      Voj().AddQueuePage(VojPage(u"elsewhere", CTypedObjectID(OBJECT_KIND_SUBJECT, job.anna)));
  EXPECT_EQ(Voj().GetQueueEntry(stray).QueueKey, CString(u"elsewhere"));
  // The list of all pages goes through the catalogue's queues, while the lookups by page key and
  // by object do not; that is why the stray page is absent here and found by the other two.
  EXPECT_TRUE(Voj().GetAllQueuePages().empty());
  EXPECT_TRUE(Voj().IsObjectInQueue(CTypedObjectID(OBJECT_KIND_SUBJECT, job.anna)));

  const CString page = Voj().AddQueuePage(VojPage(queue, CTypedObjectID(OBJECT_KIND_SUBJECT, job.bob)));
  EXPECT_FALSE(Voj().QueueDigitalDelivery(page));
  // Page numbers run through the whole job, not through one queue: the two pages lie in different
  // queues and still get consecutive numbers.
  EXPECT_EQ(Voj().GetQueueEntry(page).PageNumber, Voj().GetQueueEntry(stray).PageNumber + 1);

  QueueEventLog log;
  job.document->AddSink(&log);
  // The flag is reset before the steps that follow, so that what IsModified answers comes from the
  // call under test. Take empties the log in the same way.
  Voj().SetModified(false);
  // The page is not held, so this sets what is already there: no event and no modified flag.
  Voj().SetQueuePageHeld(page, false);
  EXPECT_TRUE(log.Take().empty());
  EXPECT_FALSE(Voj().IsModified());
  Voj().SetQueuePageStatus(page, true);
  EXPECT_EQ(log.Take().size(), 1u);
  EXPECT_TRUE(Voj().IsModified());
  Voj().SetModified(false);
  // The second call repeats the mark set just before. Had the setter fired without comparing, the
  // log and the flag would show it.
  Voj().SetQueuePageStatus(page, true);
  EXPECT_TRUE(log.Take().empty());
  EXPECT_FALSE(Voj().IsModified());
  Voj().SetQueuePageHeld(page, true);
  EXPECT_EQ(log.Take().size(), 1u);
  EXPECT_TRUE(Voj().IsModified());

  Voj().RemoveQueuePage(page);
  EXPECT_THROW(Voj().GetQueueEntry(page), CMyException);
  // Removing a page a second time fails, as a lookup of it does; it is not passed over in silence.
  EXPECT_THROW(Voj().RemoveQueuePage(page), CMyException);
  job.document->RemoveSink(&log);
}

// Printing marks pages printed and changes nothing else; closing the job the usual way (asked to
// save, answered yes) keeps the marks, so the next print does not repeat those pages.
TEST_F(QueuesVoj, PrintedMarksSurviveClosingTheJob) {
  // Answers yes to any question. The base is still called because it records the text, which the
  // count below needs; its own answer is dropped.
  class SayYes : public MessageBoxes {
    int MessageBox(HWND window, const std::u16string& text, const std::u16string& caption,
                   UINT type) override {
      MessageBoxes::MessageBox(window, text, caption, type);
      return IDYES;
    }
  };
  const CString page =
      Voj().AddQueuePage(VojPage(DefaultQueue(), CTypedObjectID(OBJECT_KIND_SUBJECT, job.anna)));
  // Saved before the mark is set, so the printed mark is the one change left when the job is asked
  // to close. If a mark did not count as a change, no question would come and the mark would be
  // lost.
  ASSERT_TRUE(Voj().SaveDocument());
  Voj().SetQueuePageStatus(page, true);
  {
    // While boxes exists it receives the document's message boxes, so the block limits the yes
    // answers to this one question.
    SayYes boxes;
    ASSERT_TRUE(job.document->SaveModified());
    EXPECT_EQ(boxes.texts.size(), 1u);
  }
  ASSERT_TRUE(job.document->CloseDocument());
  ASSERT_TRUE(job.Reopen());
  EXPECT_TRUE(Voj().IsQueuePagePrinted(page));
}

TEST_F(QueuesVoj, RemovingTheObjectsPagesFiresOneRemovalEach) {
  const CString queue = DefaultQueue();
  const CString other = Voj().AddQueue(u"Other", CString());
  const CTypedObjectID image(OBJECT_KIND_IMAGE, u"img-1");
  const CString a = Voj().AddQueuePage(VojPage(queue, image));
  CQueueEntry list = VojPage(other, CTypedObjectID());
  list.PageKind = QUEUE_PAGE_LIST;
  // The image to be removed stands second in this list, after one that stays in use, so a check of
  // just the first object or of Object alone would miss the page.
  list.Objects = CTypedObjectList{OBJECT_KIND_IMAGE, {u"img-2", u"img-1"}};
  const CString b = Voj().AddQueuePage(list);
  const CString kept = Voj().AddQueuePage(VojPage(queue, CTypedObjectID(OBJECT_KIND_IMAGE, u"img-2")));
  QueueEventLog log;
  job.document->AddSink(&log);
  Voj().RemoveQueuePagesOfObject(image);
  // One event per page, with the queue the page was in, going through the queues in their order.
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"remove " + VojText(queue) + "/" + VojText(a),
                                                  "remove " + VojText(other) + "/" + VojText(b)}));
  // The page of img-2 stays, although img-2 was also in the list page that went.
  EXPECT_EQ(Voj().GetAllQueuePages(), CIdList{kept});
  job.document->RemoveSink(&log);
}

TEST_F(QueuesVoj, ALayoutNameIsThePacksDescriptionOrUnknown) {
  const CString queue = DefaultQueue();
  CQueueEntry entry = VojPage(queue, CTypedObjectID(OBJECT_KIND_SUBJECT, job.anna));
  // Written with a capital while the pack below is named wallet, so the match must not depend on
  // case.
  entry.Layout = u"Wallet";
  const CString page = Voj().AddQueuePage(entry);
  EXPECT_EQ(Voj().GetQueuePageLayoutName(page), CString(u"unknown layout"));
  CPacks::Pack pack;
  pack.designReference = u"wallet.design";
  pack.name = u"wallet";
  pack.description = u"Wallet sheet";
  Voj().GetPacks().SetPack(pack);
  // The same page now answers the description: the name is looked up when asked for, not stored
  // with the page when it was added.
  EXPECT_EQ(Voj().GetQueuePageLayoutName(page), CString(u"Wallet sheet"));
}

// ----- stored form ------------------------------------------------------------------------------

// A version-8 entry as the stored form lays it out, byte by byte.
void PutEntry8(Archive& ar, const CQueueEntry& e) {
  // The high byte is the version: 0x0800 is version 8, as 0x0200 and 0x0500 below are versions 2
  // and 5. The queue key and the page number are not written, since the reader takes them from the
  // stream's name and the entry's place.
  ar.WriteSchema(0x0800);
  WriteObjectID(ar, e.PageKey);
  ar.WriteLong(e.PageKind);
  WriteTypedObjectID(ar, e.Object);
  ar.WriteString(e.Pose);
  WriteTypedObjectID(ar, e.Owner);
  // The kind is written once for the whole list, then the number of ids, which tells the reader
  // how many to take.
  ar.WriteLong(e.Objects.kind).WriteLong(LONG(e.Objects.ids.size()));
  for (const CString& id : e.Objects.ids) WriteObjectID(ar, CObjectID(id));
  PutPackCopies(ar, e.Layout, e.Item, e.Copies, e.Flags);
  WriteObjectID(ar, CObjectID(e.CompositePageID));
  WriteObjectID(ar, CObjectID(e.GroupPageID));
  WriteTypedObjectID(ar, e.Featured);
  // Of the digital settings only these two are stored; Mode has no place in the entry and reads
  // back as 0.
  ar.WriteLong(e.Digital.DPI).WriteString(e.Digital.Email);
  ar.WriteString(e.View);
}

std::string MemoryBytes(const ArchiveMemory& ar) {
  // The size is passed along because the bytes may hold zeros, at which a plain C string would
  // end.
  return std::string(reinterpret_cast<const char*>(ar.GetData()), ar.GetSize());
}

// Gives the stored fields values that can be told from unset ones, so that a field left out or
// swapped shows in a comparison. The object list also holds an empty id, which must survive as an
// entry of its own. Queue key and page number stay unset, as they are not part of the stored
// entry.
CQueueEntry FullEntry(const CString& subject) {
  CQueueEntry e;
  e.PageKey = u"p1";
  e.PageKind = QUEUE_PAGE_LIST;
  e.Object = CTypedObjectID(OBJECT_KIND_SUBJECT, subject);
  e.Pose = u"B";
  e.Owner = CTypedObjectID(OBJECT_KIND_CUSTOMER, u"c9");
  e.Objects = CTypedObjectList{OBJECT_KIND_SUBJECT, {subject, u""}};
  e.Layout = u"5x7";
  e.Item = u"12";
  e.Copies = 3;
  e.Flags = QUEUE_ENTRY_HELD | QUEUE_ENTRY_PRINTED;
  e.CompositePageID = u"77";
  e.GroupPageID = u"66";
  e.Featured = CTypedObjectID(OBJECT_KIND_SUBJECT, subject);
  e.Digital.DPI = 300;
  e.Digital.Email = u"a@example.org";
  e.View = u"crop";
  return e;
}

TEST(QueueStoredForm, AVersion8EntryIsWrittenAsItIsRead) {
  const CQueueEntry entry = FullEntry(u"5");
  ArchiveMemory written(256), expected(256);
  WriteQueueEntry(written, entry);
  // The expected bytes come from the hand-made layout, not from the writer. A round trip alone
  // would pass if writer and reader changed together, and files already saved would then no longer
  // open.
  PutEntry8(expected, entry);
  EXPECT_EQ(MemoryBytes(written), MemoryBytes(expected));

  // Writing leaves the position behind the entry; reading must begin at its first byte.
  written.Seek(0, 0);
  CQueueArchive in(written, CObjectID(u"Q"), OBJECT_KIND_SUBJECT);
  CQueueEntry read;
  ReadQueueEntry(in, read);
  CQueueEntry want = entry;
  EXPECT_EQ(read, want);
}

TEST_F(QueuesVoj, OlderEntriesReadWhatTheirVersionHolds) {
  const CString anna = job.anna;
  // The first value is the queue option and the second the selected queue; both are checked after
  // the open.
  job.PutQueueStream(u"@List", [](Archive& ar) { PutList(ar, true, u"Q1", {{u"Q1", u"Old"}}); });
  job.PutQueueStream(u"-Q1", [&](Archive& ar) {
    // The stream opens with two schemas and the number of entries. The three that follow are of
    // different versions, so the reader has to go by the schema of each entry, not by that of the
    // stream.
    ar.WriteSchema(0x0100).WriteSchema(0x0100).WriteLong(3);
    // Version 2: object and pose only.
    ar.WriteSchema(0x0200);
    WriteObjectID(ar, CObjectID(u"k2"));
    // The entry of version 2 holds 0 here and that of version 5 holds 1, yet both must read as
    // QUEUE_PAGE_OBJECT.
    ar.WriteLong(0);
    // Only the id is stored, without a kind; the reader has to make it a subject, as the check of
    // v2.Object shows.
    WriteObjectID(ar, CObjectID(anna));
    ar.WriteString(u"P2");
    PutPackCopies(ar, u"L2", u"I2", 2, 1);
    // Version 5: an owner as text and an object list of images.
    ar.WriteSchema(0x0500);
    WriteObjectID(ar, CObjectID(u"k5"));
    ar.WriteLong(1);
    WriteObjectID(ar, CObjectID(anna));
    ar.WriteString(u"P5");
    // This version has the owner as plain text. It comes back as a typed id of kind 3 whose id is
    // that text.
    ar.WriteString(u"Mrs Smith");
    // A count with no kind before it: the two ids are read as images.
    ar.WriteLong(2);
    WriteObjectID(ar, CObjectID(u"i1"));
    WriteObjectID(ar, CObjectID(u"i2"));
    PutPackCopies(ar, u"L5", CString(), 1, 0);
    PutEntry8(ar, FullEntry(anna));
  });
  ASSERT_TRUE(job.Reopen());
  EXPECT_TRUE(Voj().GetQueueOption());
  EXPECT_EQ(Voj().GetSelectedQueue(), CString(u"Q1"));
  // Pages keep the order of the stream, whatever the version of their entries.
  ASSERT_EQ(Voj().GetQueuePagesOfObject(u"Q1"), (CIdList{u"k2", u"k5", u"p1"}));

  const CQueueEntry v2 = Voj().GetQueueEntry(u"k2");
  EXPECT_EQ(v2.PageKind, QUEUE_PAGE_OBJECT);
  EXPECT_EQ(v2.Object, CTypedObjectID(OBJECT_KIND_SUBJECT, anna));
  EXPECT_EQ(v2.Pose, CString(u"P2"));
  // Fields that version 2 lacks must be left at their defaults, not filled with bytes of the next
  // field.
  EXPECT_EQ(v2.Owner, CTypedObjectID());
  EXPECT_EQ(v2.Objects, CTypedObjectList());
  EXPECT_EQ(v2.View, CString());
  EXPECT_EQ(v2.Layout, CString(u"L2"));
  EXPECT_EQ(v2.Copies, 2);
  EXPECT_TRUE(Voj().IsQueuePageHeld(u"k2"));
  EXPECT_EQ(v2.QueueKey, CString(u"Q1"));
  // The number is the place in the stream, from 1; the page of version 5 gets 2 and that of
  // version 8 gets 3.
  EXPECT_EQ(v2.PageNumber, 1);

  const CQueueEntry v5 = Voj().GetQueueEntry(u"k5");
  EXPECT_EQ(v5.PageKind, QUEUE_PAGE_OBJECT);
  EXPECT_EQ(v5.Owner, CTypedObjectID(3, u"Mrs Smith"));
  EXPECT_EQ(v5.Objects, (CTypedObjectList{OBJECT_KIND_IMAGE, {u"i1", u"i2"}}));
  EXPECT_EQ(v5.PageNumber, 2);

  CQueueEntry v8 = FullEntry(anna);
  v8.QueueKey = u"Q1";
  v8.PageNumber = 3;
  EXPECT_EQ(Voj().GetQueueEntry(u"p1"), v8);

  // A page added now numbers after every page read.
  EXPECT_EQ(Voj().GetQueueEntry(Voj().AddQueuePage(VojPage(u"Q1", CTypedObjectID()))).PageNumber, 4);
}

TEST_F(QueuesVoj, ADamagedQueueOpensEmptyIsToldOnceAndKeepsItsStreamUntilChanged) {
  const CString anna = job.anna;
  job.PutQueueStream(u"@List", [](Archive& ar) {
    // Three queues for three outcomes: Q1 reads, Q2 fails within its stream, and Q3 is listed
    // without having a stream.
    PutList(ar, false, u"Q1", {{u"Q1", u"Good"}, {u"Q2", u"Broken"}, {u"Q3", u"Streamless"}});
  });
  job.PutQueueStream(u"-Q1", [&](Archive& ar) {
    ar.WriteSchema(0x0100).WriteSchema(0x0100).WriteLong(2);
    CQueueEntry kept = FullEntry(anna);
    PutEntry8(ar, kept);
    // A page of a subject the job no longer has is dropped.
    kept.PageKey = u"p2";
    kept.Object = CTypedObjectID(OBJECT_KIND_SUBJECT, u"gone");
    // FullEntry names the subject in these fields too. They are cleared so that the subject the
    // job lacks is the one thing that can drop the page.
    kept.Objects = CTypedObjectList();
    kept.Featured = CTypedObjectID();
    PutEntry8(ar, kept);
  });
  job.PutQueueStream(u"-Q2", [&](Archive& ar) {
    ar.WriteSchema(0x0100).WriteSchema(0x0100).WriteLong(2);
    CQueueEntry bad = FullEntry(anna);
    PutEntry8(ar, bad);
    bad.PageKey = u"p3";
    // The reader refuses this page kind. It stands in the second entry, so the test also shows
    // that the good entry before it is not kept: the whole queue opens empty.
    bad.PageKind = 3;
    PutEntry8(ar, bad);
  });
  // The raw bytes of the broken stream and of the whole file are taken before the open, to prove
  // later that neither was rewritten.
  const std::string broken = job.Bytes({u"#Packs*", u"-Q2"});
  const std::string before = job.FileBytes();
  MessageBoxes boxes;
  ASSERT_TRUE(job.Reopen());
  EXPECT_EQ(Voj().GetQueuePagesOfObject(u"Q1"), CIdList{u"p1"});
  EXPECT_TRUE(Voj().GetQueuePagesOfObject(u"Q2").empty());
  EXPECT_TRUE(Voj().GetQueuePagesOfObject(u"Q3").empty());
  // One message, for Q2. Neither the page dropped from Q1 nor the stream that Q3 lacks is worth a
  // message.
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_NE(boxes.texts[0].find("\"Broken\""), std::string::npos) << boxes.texts[0];
  EXPECT_NE(boxes.texts[0].find("BadClass"), std::string::npos) << boxes.texts[0];
  EXPECT_NE(boxes.texts[0].find("queuelist"), std::string::npos) << boxes.texts[0];

  // Opening neither made the missing stream nor changed anything else.
  ASSERT_TRUE(job.Reopen());
  EXPECT_EQ(job.FileBytes(), before);
  // Told once per open, not once for good: the second open adds one more text.
  EXPECT_EQ(boxes.texts.size(), 2u);

  ASSERT_TRUE(job.SaveAndReopen());
  // Saving the job leaves the stream of a queue that could not be read byte for byte as it was, so
  // its pages are not wiped out by a save that never touched them.
  EXPECT_EQ(job.Bytes({u"#Packs*", u"-Q2"}), broken);
  EXPECT_EQ(boxes.texts.size(), 3u);
  // Adding a page changes the queue, so the next save writes it anew with this page alone. The
  // following open finds nothing damaged and the count of messages stays at 3.
  const CString added = Voj().AddQueuePage(VojPage(u"Q2", CTypedObjectID(OBJECT_KIND_SUBJECT, anna)));
  ASSERT_TRUE(job.SaveAndReopen());
  EXPECT_EQ(Voj().GetQueuePagesOfObject(u"Q2"), CIdList{added});
  EXPECT_EQ(boxes.texts.size(), 3u);
}

// A page key of the usual length.
CString VojLongKey(int i) {
  CString key;
  // The number fills eight hex digits, so 10 gives {0000000A-0000-4000-8000-00000000ABCD}. Keys
  // differ in the first group alone and are equally long.
  key.Format(u"{%08X-0000-4000-8000-00000000ABCD}", i);
  return key;
}

// Visits of a reopened job answer each page as its entry, in any order of the pages, with one or
// two queues holding pages, after changes, and fail at a page the job does not hold as reading its
// entry fails.
TEST_F(QueuesVoj, VisitsAnswerAsEachPagesEntry) {
  const CString anna = job.anna, bob = job.bob;
  const CString unknown = u"nope";
  // Queue keys of one length, long enough to be compared in wide steps: a visit that goes on from
  // one queue's pages to another's must not keep the first key.
  const CString q1 = u"Queue1-main", q2 = u"Queue2-rush", q3 = u"Queue3-hurt";
  struct VisitCase {
    const char* name;
    // The second queue's pages, and the number of its first page key.
    int rushPages;
    int rushFirst;
    // Runs on the reopened job before the visit. The pages are asked for after it, since it may
    // add pages whose keys are not known beforehand.
    std::function<void(CTheDocumentVOJ&)> change;
    std::function<CIdList(CTheDocumentVOJ&)> pages;
  };
  const auto keys = [](std::initializer_list<int> numbers) {
    CIdList pages;
    for (const int n : numbers) pages.push_back(VojLongKey(n));
    return pages;
  };
  const auto all = [](CTheDocumentVOJ& voj) { return voj.GetAllQueuePages(); };
  const auto none = [](CTheDocumentVOJ&) {};
  const VisitCase cases[] = {
      {"one queue, in its order", 0, 10, none, all},
      {"one queue, backwards, again and skipping", 0, 10, none,
       [&](CTheDocumentVOJ&) { return keys({3, 1, 1, 0, 2}); }},
      {"two queues, in their order", 2, 10, none, all},
      {"two queues in turn", 2, 10, none, [&](CTheDocumentVOJ&) { return keys({0, 10, 1, 11, 2}); }},
      // As the print run's sort walks the pages it kept: some of each queue's left out.
      {"two queues, some pages left out", 2, 10, none, [&](CTheDocumentVOJ&) { return keys({0, 2, 11}); }},
      // The index names the later queue of a page that both hold.
      {"pages that both queues hold", 2, 1, none, [&](CTheDocumentVOJ&) { return keys({0, 1, 2}); }},
      {"after changes", 2, 10,
       [&](CTheDocumentVOJ& voj) {
         voj.SetQueuePageCopies(VojLongKey(1), 9);
         voj.SetQueuePageStatus(VojLongKey(2), false);
         voj.RemoveQueuePage(VojLongKey(0));
         voj.AddQueuePage(VojPage(q1, CTypedObjectID(OBJECT_KIND_SUBJECT, bob)));
       },
       all},
      {"after changes, some pages left out", 2, 10,
       [&](CTheDocumentVOJ& voj) {
         voj.SetQueuePageCopies(VojLongKey(2), 5);
         voj.RemoveQueuePage(VojLongKey(1));
         voj.AddQueuePage(VojPage(q1, CTypedObjectID(OBJECT_KIND_SUBJECT, anna)));
         voj.AddQueuePage(VojPage(q1, CTypedObjectID(OBJECT_KIND_SUBJECT, bob)));
       },
       [&](CTheDocumentVOJ& voj) {
         CIdList pages = voj.GetAllQueuePages();
         // The second erase works on the list already shortened. From 0, 2, new A, new B, 10, 11
         // the first takes out 2 and the second new B, which leaves 0, new A, 10, 11.
         pages.erase(pages.begin() + 1);
         pages.erase(pages.begin() + 2);
         return pages;
       }},
      {"an unknown page", 0, 10, none, [&](CTheDocumentVOJ&) { return CIdList{VojLongKey(0), unknown, VojLongKey(1)}; }},
      {"a page of the damaged queue", 2, 10, none, [&](CTheDocumentVOJ&) { return keys({0, 20, 1}); }},
  };
  job.PutQueueStream(u"@List", [&](Archive& ar) {
    PutList(ar, false, q1, {{q1, u"Main"}, {q2, u"Rush"}, {q3, u"Broken"}});
  });
  // Pages of a queue, numbered from first.
  const auto put = [&](const CString& queue, int first, int count) {
    job.PutQueueStream(CString(u"-") + queue, [&](Archive& ar) {
      ar.WriteSchema(0x0100).WriteSchema(0x0100).WriteLong(count);
      for (int i = 0; i < count; ++i) {
        CQueueEntry entry = FullEntry(i % 2 ? anna : bob);
        entry.PageKey = VojLongKey(first + i);
        // A fourth page gets a kind the reader refuses, so putting four pages makes a damaged
        // queue, while up to three make a good one.
        entry.PageKind = i == 3 ? 3 : i % 2 ? QUEUE_PAGE_LIST : QUEUE_PAGE_OBJECT;
        entry.Copies = i + 1;
        // Flags run from 0 to 3 so that neighbouring pages differ in being held or printed, and an
        // answer taken from the wrong page shows.
        entry.Flags = i % 4;
        PutEntry8(ar, entry);
      }
    });
  };
  put(q1, 0, 3);
  // Four pages, so this queue opens empty and its keys, 20 to 23, are unknown to the job.
  put(q3, 20, 4);
  // A walk of one queue's pages (every queue's for null) answers the pages as listed, each with the
  // entry its key finds, of every text and of the owner's alone; run on a reopened job, whose
  // entries are still kept as their bytes.
  const CString unknownQueue = u"Queue9-none";
  const auto expectAsListed = [&](const CString* queue) {
    SCOPED_TRACE(queue ? CStringA(*queue).GetString() : "every queue");
    std::vector<std::pair<CString, CQueueEntry>> walked, owned;
    // Both walks come before the calls of GetQueueEntry further down, so that they meet the
    // entries as the reopen left them. The page key arrives as a view and is copied into a string
    // of its own.
    Voj().VisitQueuePages(queue, QUEUE_TEXT_ALL, [&](std::u16string_view page, const CQueueEntry& entry) {
      walked.emplace_back(CString(page), entry);
    });
    Voj().VisitQueuePages(queue, QUEUE_TEXT_OWNER, [&](std::u16string_view page, const CQueueEntry& entry) {
      owned.emplace_back(CString(page), entry);
    });
    const CIdList listed = queue ? Voj().GetQueuePagesOfObject(*queue) : Voj().GetAllQueuePages();
    // The sizes must match before the loop indexes all three lists. A failed ASSERT leaves just
    // this lambda; the caller goes on with its next queue.
    ASSERT_EQ(walked.size(), listed.size());
    ASSERT_EQ(owned.size(), listed.size());
    for (size_t i = 0; i < listed.size(); ++i) {
      const CQueueEntry full = Voj().GetQueueEntry(listed[i]);
      EXPECT_EQ(walked[i].first, listed[i]) << i;
      EXPECT_EQ(walked[i].second, full) << i;
      EXPECT_EQ(owned[i].first, listed[i]) << i;
      // With the owner's text alone asked for, the other texts need not be filled, so the fields
      // are compared one by one and not as whole entries.
      EXPECT_EQ(owned[i].second.Owner, full.Owner) << i;
      EXPECT_EQ(owned[i].second.Copies, full.Copies) << i;
      EXPECT_EQ(owned[i].second.Flags, full.Flags) << i;
      EXPECT_EQ(owned[i].second.QueueKey, full.QueueKey) << i;
      EXPECT_EQ(owned[i].second.PageNumber, full.PageNumber) << i;
    }
  };
  const auto expectEveryWalkAsListed = [&] {
    // The null pointer is cast because the elements of the braced list must share one type. The
    // damaged and the unknown queue are walked as well: both must give no pages and no failure.
    for (const CString* queue : {static_cast<const CString*>(nullptr), &q1, &q2, &q3, &unknownQueue}) {
      // Reopened for each queue, as the lookups of the walk before have already read entries.
      ASSERT_TRUE(job.Reopen());
      expectAsListed(queue);
    }
  };
  for (const VisitCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The second queue is written anew for each case; with a count of 0 it has a stream without
    // pages. Changes made by a case are not saved, so the next reopen finds the first queue as it
    // was put.
    put(q2, c.rushFirst, c.rushPages);
    ASSERT_TRUE(job.Reopen());
    c.change(Voj());
    const CIdList pages = c.pages(Voj());
    std::vector<std::pair<CQueueEntry, bool>> visited;
    std::string failure;
    try {
      Voj().VisitQueueEntries(pages, [&](size_t i, const CQueueEntry& entry, bool printed) {
        // The index must equal the number of pages visited so far, which proves that none is
        // skipped, repeated or taken out of turn.
        EXPECT_EQ(i, visited.size());
        visited.emplace_back(entry, printed);
      });
    } catch (const CMyException& e) {
      // Pages visited before the failure stay in visited and are still compared below.
      failure = e.what();
    }
    ASSERT_LE(visited.size(), pages.size());
    for (size_t i = 0; i < visited.size(); ++i) {
      EXPECT_EQ(visited[i].first, Voj().GetQueueEntry(pages[i])) << i;
      EXPECT_EQ(visited[i].second, Voj().IsQueuePagePrinted(pages[i])) << i;
    }
    // A visit that stopped early failed at the first page not visited. For 0, nope, 1 that is
    // index 1, and the text must be the one GetQueueEntry gives for that same page.
    if (visited.size() < pages.size()) {
      // Starts as a text that no visit reports, so the comparison fails if the lookup succeeds
      // where the visit did not.
      std::string expected = "no failure";
      try {
        Voj().GetQueueEntry(pages[visited.size()]);
      } catch (const CMyException& e) {
        expected = e.what();
      }
      EXPECT_EQ(failure, expected);
      EXPECT_NE(failure, "");
    } else {
      EXPECT_EQ(failure, "");
    }
    // Picks out the case of shared keys: the first queue holds 0, 1, 2 and the second 1, 2. A
    // lookup of key 1 must answer the second queue.
    if (c.rushFirst == 1) {
      EXPECT_EQ(Voj().GetQueueEntry(VojLongKey(1)).QueueKey, q2);
    }
    // Cases that visit the full list are walked too. The job is reopened and changed again first,
    // because the visit and the lookups above have already read its entries.
    if (c.pages(Voj()) == Voj().GetAllQueuePages()) {
      ASSERT_TRUE(job.Reopen());
      c.change(Voj());
      expectAsListed(nullptr);
      expectAsListed(&q1);
      expectAsListed(&q2);
    }
  }
  // Without changes, for any queue; with a key that one queue holds twice, whose entry is the one
  // the key finds at both places.
  put(q2, 1, 2);
  expectEveryWalkAsListed();
  // Emptied, so that the doubled key below is found twice in one queue and not in another queue as
  // well.
  put(q2, 10, 0);
  job.PutQueueStream(CString(u"-") + q1, [&](Archive& ar) {
    ar.WriteSchema(0x0100).WriteSchema(0x0100).WriteLong(3);
    for (int i = 0; i < 3; ++i) {
      CQueueEntry entry = FullEntry(anna);
      // The keys run 0, 1, 0 with copies 1, 2, 3, so the two entries of key 0 can be told apart by
      // their copies.
      entry.PageKey = VojLongKey(i % 2);
      entry.Copies = i + 1;
      PutEntry8(ar, entry);
    }
  });
  expectEveryWalkAsListed();
  // Puts the usual three pages back, which the checks after this count on.
  put(q1, 0, 3);
  // What the cases rely on: pages of both queues, a change seen, and failures where expected.
  put(q2, 10, 2);
  ASSERT_TRUE(job.Reopen());
  EXPECT_EQ(Voj().GetAllQueuePages(), keys({0, 1, 2, 10, 11}));
  EXPECT_TRUE(Voj().GetQueuePagesOfObject(q3).empty());
  Voj().SetQueuePageCopies(VojLongKey(1), 9);
  int32_t copies = 0;
  Voj().VisitQueueEntries(keys({1}), [&](size_t, const CQueueEntry& entry, bool) { copies = entry.Copies; });
  EXPECT_EQ(copies, 9);
  // A visit that changes a later page of the queue it walks, while the walk is on, sees the change
  // at that page.
  std::vector<int32_t> seen;
  Voj().VisitQueueEntries(keys({0, 1, 2}), [&](size_t i, const CQueueEntry& entry, bool) {
    if (i == 1) Voj().SetQueuePageCopies(VojLongKey(2), 7);
    seen.push_back(entry.Copies);
  });
  // Page 0 has its stored 1 and page 1 the 9 set above. Page 2 was stored with 3 and is changed to
  // 7 while page 1 is being visited, so a visit that read ahead would answer 3.
  EXPECT_EQ(seen, (std::vector<int32_t>{1, 9, 7}));
  // Asked for the owner's text only, the visit answers it and the numbers as the entries hold them,
  // of the pages still kept as their bytes and of the one changed alike.
  const CIdList listed = Voj().GetAllQueuePages();
  std::vector<CQueueEntry> owned;
  // Page 1 was changed and pages 10 and 11 were not touched since the reopen, so one visit covers
  // both ways an entry can be kept.
  Voj().VisitQueueEntries(
      listed, [&](size_t, const CQueueEntry& entry, bool) { owned.push_back(entry); }, QUEUE_TEXT_OWNER);
  ASSERT_EQ(owned.size(), listed.size());
  for (size_t i = 0; i < listed.size(); ++i) {
    const CQueueEntry full = Voj().GetQueueEntry(listed[i]);
    EXPECT_EQ(owned[i].Owner, full.Owner) << i;
    EXPECT_EQ(owned[i].PageKind, full.PageKind) << i;
    EXPECT_EQ(owned[i].Copies, full.Copies) << i;
    EXPECT_EQ(owned[i].Flags, full.Flags) << i;
    EXPECT_EQ(owned[i].QueueKey, full.QueueKey) << i;
  }
}

TEST_F(QueuesVoj, AWrongListSchemaEndsTheOpen) {
  job.PutQueueStream(u"@List", [](Archive& ar) { ar.WriteSchema(0x0200); });
  // Unlike a damaged queue, which opens empty with a message, an unreadable list of queues fails
  // the whole open with an exception.
  EXPECT_THROW(job.Reopen(), CMyException);
}

TEST_F(QueuesVoj, AFileWithoutQueuesGetsTheDefaultQueueSelectedWithItsEvents) {
  struct Case {
    const char* name;
    std::function<void(QueueJob&)> prepare;
  };
  const Case cases[] = {
      {"no #Packs*", [](QueueJob& j) { j.RemoveRootElement(u"#Packs*"); }},
      {"an empty @List",
       [](QueueJob& j) { j.PutQueueStream(u"@List", [](Archive& ar) { PutList(ar, false, u"", {}); }); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case begins from a job saved and reopened, and then prepares the file its own way.
    ASSERT_TRUE(job.SaveAndReopen());
    c.prepare(job);
    QueueEventLog log;
    subjectsvoj::EventNames names;
    // The sinks go on before the Reopen because the events under test are fired while the file
    // opens.
    job.document->AddSink(&log);
    job.document->AddSink(&names);
    ASSERT_TRUE(job.Reopen());
    const CIdList queues = Voj().GetQueueNames();
    ASSERT_EQ(queues.size(), 1u);
    EXPECT_EQ(Voj().GetQueueName(queues[0]), CString(u"[default]"));
    EXPECT_EQ(Voj().GetSelectedQueue(), queues[0]);
    // A default queue made for lack of any other leaves the job unmodified, as it does on New.
    EXPECT_FALSE(Voj().IsModified());
    EXPECT_EQ(log.Take(), std::vector<std::string>{"queues-selected " + VojText(queues[0])});
    const std::vector<std::string> events = names.Take();
    const auto open = std::find(events.begin(), events.end(), "FileOpenEvent");
    ASSERT_NE(open, events.end());
    ASSERT_NE(open + 1, events.end());
    // The selection follows the file event directly, so a listener has dealt with the opened file
    // before it hears of its queue.
    EXPECT_EQ(*(open + 1), "QueuesSelectedEvent");
    // The sinks end with this pass of the loop while the document goes on, so they are removed
    // here.
    job.document->RemoveSink(&log);
    job.document->RemoveSink(&names);
  }
}

TEST_F(QueuesVoj, TheFirstQueuesPackSetIsSelectedOnOpen) {
  job.PutQueueStream(u"@List", [](Archive& ar) {
    // Pack sets belong to the queues by position: PS1 to Q1 and PS2 to Q2. Q2 is the selected
    // queue, so the test can tell the first queue's pack set from the selected one's.
    PutList(ar, false, u"Q2", {{u"Q1", u"A"}, {u"Q2", u"B"}}, {u"PS1", u"PS2"});
  });
  QueueEventLog log;
  job.document->AddSink(&log);
  ASSERT_TRUE(job.Reopen());
  EXPECT_EQ(Voj().GetSelectedQueue(), CString(u"Q2"));
  EXPECT_EQ(Voj().GetSelectedPackSet(), CString(u"PS1"));
  // The queue is announced before the pack set.
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"queues-selected Q2", "pack-set PS1"}));
  job.document->RemoveSink(&log);
}

TEST_F(QueuesVoj, SavedQueuesComeBackAsTheyWere) {
  const CString first = DefaultQueue();
  const CString second = Voj().AddQueue(u"Rush", u"PS7");
  CQueueEntry full = FullEntry(job.anna);
  full.QueueKey = second;
  // Kept only while the job is open: a stored entry has no place for them.
  full.OrderKey = u"o1";
  full.Texts[u"note"] = u"x";
  full.Digital.Mode = 2;
  const CString a = Voj().AddQueuePage(full);
  const CString b = Voj().AddQueuePage(VojPage(first, CTypedObjectID(OBJECT_KIND_SUBJECT, job.bob)));
  const CString c = Voj().AddQueuePage(VojPage(second, CTypedObjectID(OBJECT_KIND_SUBJECT, job.bob)));
  CQueueSort sort;
  sort.keys[0].Type = 256;
  sort.keys[0].Field = u"{time}";
  sort.keys[1].Type = CItemsSort::TYPE_SUBJECT;
  sort.keys[1].Field = u"lastname";
  sort.keys[1].Ascending = false;
  sort.mode = 3;
  Voj().SetQueueSort(sort);
  Voj().SetQueueOption(true);
  Voj().SelectQueue(second);
  Voj().SetQueuePageHeld(c, true);
  // Read back before the save, so that the expectation starts from what the job really held,
  // including the fields a save loses.
  const CQueueEntry before = Voj().GetQueueEntry(a);

  ASSERT_TRUE(job.SaveAndReopen());
  EXPECT_EQ(Voj().GetQueueNames(), (CIdList{first, second}));
  EXPECT_EQ(Voj().GetQueueName(second), CString(u"Rush"));
  EXPECT_EQ(Voj().GetQueuePackSet(second), CString(u"PS7"));
  EXPECT_EQ(Voj().GetSelectedQueue(), second);
  EXPECT_TRUE(Voj().GetQueueOption());
  EXPECT_TRUE(Voj().GetQueueSort() == sort);
  EXPECT_EQ(Voj().GetQueuePagesOfObject(first), CIdList{b});
  EXPECT_EQ(Voj().GetQueuePagesOfObject(second), (CIdList{a, c}));
  EXPECT_TRUE(Voj().IsQueuePageHeld(c));

  CQueueEntry expected = before;
  expected.OrderKey.Empty();
  expected.Texts.clear();
  expected.Digital.Mode = 0;
  // Numbers are given anew on open by the place in the queue: this page is first in its own queue,
  // though the queue listed before it holds a page as well.
  expected.PageNumber = 1;
  EXPECT_EQ(Voj().GetQueueEntry(a), expected);

  // An independent reader finds the streams.
  const std::string list = (job.dir / "olefile.txt").string();
  // Lists the streams of the compound file one per line, with the parts of a path joined by a
  // slash. It needs Python 3 at this path with the olefile module; without them the command fails
  // and so does the test.
  const std::string command =
      "/usr/bin/python3 -c \"import olefile,sys; f=olefile.OleFileIO(sys.argv[1]); "
      "print('\\n'.join('/'.join(p) for p in f.listdir()))\" '" +
      job.file.string() + "' > '" + list + "'";
  // Closed first, so that the other process reads a finished file that the job no longer has open.
  Voj().CloseDocument();
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::FILE* in = std::fopen(list.c_str(), "r");
  ASSERT_NE(in, nullptr);
  std::string names;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, in)) names += buffer;
  std::fclose(in);
  for (const CString& name : {CString(u"@List"), CString(u"-") + first, CString(u"-") + second})
    EXPECT_NE(names.find("#Packs*/" + VojText(name) + "\n"), std::string::npos) << names;
}

// Pages whose objects the job lacks are dropped on open, as the back end's answer for each object
// has it: subjects, folders and families (alike numbers included), images, unset objects, lists
// with one object gone, and more objects than are asked for at once. An object of a kind the job
// has no records of empties its queue.
TEST_F(QueuesVoj, PagesOfObjectsTheJobLacksAreDroppedOnOpen) {
  const CString queue = DefaultQueue();
  const CString strange = Voj().AddQueue(u"Strange", CString());
  const CObjectID folder = Voj().AddFolderWithDetails(CString(), u"Class 1", CDetailValues());
  const CObjectID family =
      Voj().AddFamilyWithDetails(Voj().AddFamilySetNamed(u"Set"), CString(), u"Smith", CDetailValues());
  // The first id becomes the page's Object and a second one goes into its Objects list, both of
  // the kind named first.
  const std::vector<CTypedObjectList> cases = {
      {OBJECT_KIND_SUBJECT, {job.anna}},
      {OBJECT_KIND_SUBJECT, {u"0" + job.anna}},
      {OBJECT_KIND_SUBJECT, {u"gone"}},
      {OBJECT_KIND_SUBJECT, {CString()}},
      {OBJECT_KIND_FOLDER, {folder}},
      {OBJECT_KIND_FOLDER, {u"gone"}},
      {OBJECT_KIND_FAMILY, {family}},
      {OBJECT_KIND_FAMILY, {job.anna}},
      {OBJECT_KIND_IMAGE, {u"no-image"}},
      {OBJECT_KIND_NONE, {u"anything"}},
      {OBJECT_KIND_SUBJECT, {job.bob, job.anna}},
      {OBJECT_KIND_SUBJECT, {job.bob, u"gone"}},
      {OBJECT_KIND_FOLDER, {folder, CString()}},
  };
  std::vector<CString> pages;
  for (const CTypedObjectList& objects : cases) {
    CQueueEntry entry = VojPage(queue, CTypedObjectID(objects.kind, objects.ids[0]));
    if (objects.ids.size() > 1) entry.Objects = CTypedObjectList{objects.kind, {objects.ids[1]}};
    pages.push_back(Voj().AddQueuePage(entry));
  }
  std::vector<CObjectID> many;
  for (int i = 0; i < 600; ++i) {
    CString label;
    label.Format(u"S%d", i);
    // Two of three become real subjects and every third is just a label no subject has: of 600
    // pages, 400 must stay and 200 must go.
    many.push_back(i % 3 ? Voj().AddItemWithDetails(CString(), label, CDetailValues()) : CObjectID(label));
    pages.push_back(Voj().AddQueuePage(VojPage(queue, CTypedObjectID(OBJECT_KIND_SUBJECT, many.back()))));
  }
  Voj().AddQueuePage(VojPage(strange, CTypedObjectID(OBJECT_KIND_SUBJECT, job.anna)));
  // The page before this one could be read on its own. It is there to show that one object of kind
  // 3 costs the queue all its pages.
  Voj().AddQueuePage(VojPage(strange, CTypedObjectID(3, job.anna)));
  MessageBoxes boxes;
  ASSERT_TRUE(job.SaveAndReopen());

  const auto known = [&](const CTypedObjectID& object) {
    // An unset object is no reason to drop a page, and an image passes while the job has no topic
    // of images to look it up in. For the rest the document's own check decides.
    if (!IsQueueObjectSet(object)) return true;
    if (object.kind == OBJECT_KIND_IMAGE && !CTheDocumentVOJ::HasImagesTopic()) return true;
    return Voj().IsValidObjectID(object);
  };
  CIdList expected;
  for (size_t i = 0; i < pages.size(); ++i) {
    // The pages were added in one sequence, the cases first, so page 13 belongs to many[0].
    const CTypedObjectList objects =
        i < cases.size() ? cases[i] : CTypedObjectList{OBJECT_KIND_SUBJECT, {many[i - cases.size()]}};
    bool kept = true;
    // A page stays only if all its objects are known; one that is gone drops the whole page.
    for (const CString& id : objects.ids) kept = kept && known(CTypedObjectID(objects.kind, id));
    if (kept) expected.push_back(pages[i]);
  }
  EXPECT_EQ(Voj().GetQueuePagesOfObject(queue), expected);
  EXPECT_GT(expected.size(), 400u);
  // With 13 cases the bound is 410, so at most nine of them may stay. Together with the lower
  // bound this keeps the test from passing if known() answered the same for everything.
  EXPECT_LT(expected.size(), 400u + cases.size() - 3);
  EXPECT_TRUE(Voj().GetQueuePagesOfObject(strange).empty());
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_NE(boxes.texts[0].find("\"Strange\""), std::string::npos) << boxes.texts[0];
}

TEST_F(QueuesVoj, PagesOfAnUnreadableKindAreNotStored) {
  CQueueEntry entry = VojPage(DefaultQueue(), CTypedObjectID(OBJECT_KIND_SUBJECT, job.anna));
  const CString good = Voj().AddQueuePage(entry);
  // The same entry is added again with a kind the reader refuses. The open job takes it, but the
  // save leaves it out.
  entry.PageKind = 3;
  Voj().AddQueuePage(entry);
  MessageBoxes boxes;
  ASSERT_TRUE(job.SaveAndReopen());
  EXPECT_EQ(Voj().GetQueuePagesOfObject(DefaultQueue()), CIdList{good});
  // Had the page been written, the queue would open empty with a message, and the good page would
  // be lost with it.
  EXPECT_TRUE(boxes.texts.empty());
}

}  // namespace
