// Composites of a job file: records and keys with their events, tweaks as moved items only, and
// the storage "#Composite" byte for byte across a save and reopen.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <typeindex>
#include <vector>

#include "../streamfixture.h"
#include "compositelayouts.h"
#include "core/myexception.h"
#include "document/documentvoj.h"
#include "document/thedocument.h"
#include "registry/profile.h"
#include "storage/storage.h"
#include "support/testsupport.h"

namespace {

using comptest::Frame;
using comptest::MakeLayout;

// Keeps the dynamic type of each composite event in order of arrival, so a test can compare a
// whole run of events with one expected vector. Other events of the document are passed over.
// Tests that add composites first clear `kinds` before the step they measure.
class CompositeEventLog : public EventSink {
 public:
  void OnEvent(EventSource*, const Event& event) override {
    if (dynamic_cast<const CompositeEvent*>(&event)) kinds.emplace_back(typeid(event));
  }
  std::vector<std::type_index> kinds;
};

// Answers the raw bytes of one stream or a phrase for the level that could not be opened. "no
// stream" therefore says that the file and "#Composite" were there and only the stream was not.
// The job is closed, or its opening refused, before the tests call it.
std::string VojStream(const std::filesystem::path& file, const char16_t* name) {
  CComPtr<IStorage> root;
  if (FAILED(StgOpenStorage(CString(file.u16string().c_str()), nullptr, STGM_SHARE_DENY_WRITE, nullptr, 0,
                            &root)))
    return "no file";
  CComPtr<IStorage> topic;
  if (FAILED(root->OpenStorage(u"#Composite", nullptr, STGM_SHARE_EXCLUSIVE | STGM_READ, nullptr, 0, &topic)))
    return "no storage";
  CComPtr<IStream> stream;
  if (FAILED(topic->OpenStream(name, nullptr, STGM_SHARE_EXCLUSIVE | STGM_READ, 0, &stream)))
    return "no stream";
  std::string bytes;
  char buffer[512];
  // The end of the stream shows as a read of no bytes, not as a failure, so the loop has to test
  // `got` too. A stream of 600 bytes comes as 512, 88 and then 0.
  ULONG got = 0;
  while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &got)) && got > 0) bytes.append(buffer, got);
  return bytes;
}

// Built from the range and not from a C string, because the spelled streams contain zero bytes.
std::string Text(const fixture::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Writes one stream of the storage "#Composite" of a closed job file as the test spells it.
bool PutVojStream(const std::filesystem::path& file, const char16_t* name, const fixture::Bytes& bytes) {
  CComPtr<IStorage> root;
  if (FAILED(StgOpenStorage(CString(file.u16string().c_str()), nullptr, STGM_SHARE_EXCLUSIVE | STGM_READWRITE,
                            nullptr, 0, &root)))
    return false;
  CComPtr<IStorage> topic;
  if (FAILED(root->OpenStorage(u"#Composite", nullptr, STGM_SHARE_EXCLUSIVE | STGM_READWRITE, nullptr, 0, &topic)))
    return false;
  CComPtr<IStream> stream;
  // STGM_CREATE replaces a stream of that name, so no tail of longer old contents stays behind the
  // new bytes.
  if (FAILED(topic->CreateStream(name, STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE, 0, 0, &stream)))
    return false;
  ULONG done = 0;
  // A short write counts as a failure too; otherwise a test would go on with a cut stream.
  if (FAILED(stream->Write(bytes.data(), ULONG(bytes.size()), &done)) || done != bytes.size()) return false;
  // The steps run from the inside out: stream, then "#Composite", then the root. A nested commit
  // reaches only the parent storage, so the root has to commit last.
  stream.Release();
  if (FAILED(topic->Commit(STGC_DEFAULT))) return false;
  topic.Release();
  return SUCCEEDED(root->Commit(STGC_DEFAULT));
}

// Gives each test a new job file in a folder of its own. Open and Close come in pairs on the same
// path, and `document`, `job` and the sink are set up anew with each Open.
class CompositesVojTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The key is set before the first write, so that the setting lands under the tests' own key.
    AfxProfile().SetRegistryKey(u"Velmora Tests");
    ASSERT_TRUE(WriteProfileInt(u"Settings", u"FileOnNew", 0));
    file = dir / "composites.voj";
    Open(true);
  }
  void TearDown() override { Close(); }

  // Returns void because ASSERT_TRUE needs it. The assertion leaves only this method, but a fatal
  // failure during SetUp also keeps gtest from running the test body.
  void Open(bool create) {
    document = std::make_unique<CTheDocument>(DOCUMENT_TYPE_NONE);
    job = std::make_shared<CTheDocumentVOJ>(document.get());
    document->SetImpl(job);
    // The sink is added before the job is created or opened, so composite events of that step
    // would be logged as well. The first test relies on there being none for a new job, as it
    // compares without clearing.
    document->AddSink(&events);
    const CString path(file.u16string().c_str());
    if (create)
      ASSERT_TRUE(job->NewDocument(path.GetString(), 0, CNewJobOptions(), true));
    else
      ASSERT_TRUE(job->OpenDocument(path, 0));
  }
  // Can be called twice: tests that close the job to look at its file leave nothing for TearDown
  // to do. The job was given a plain pointer to the document, so the fixture lets go of the job
  // first and of the document last.
  void Close() {
    if (!document) return;
    // The sink goes before the job closes, so closing adds nothing to the log and the document
    // keeps no pointer to it.
    document->RemoveSink(&events);
    job->CloseDocument();
    job.reset();
    document.reset();
  }
  // Replaces both the document and the job object, so what a test reads afterwards can only come
  // from the file. References into the old `job` do not survive this call.
  void SaveAndReopen() {
    ASSERT_TRUE(job->SaveDocument());
    Close();
    Open(false);
  }
  // A composite with no second text, no items and no versions. It fires the events of adding all
  // the same.
  CObjectID AddPlain(const char16_t* description) {
    return job->AddComposite({description, u""}, CompositeItemLists(), CCompositeVersions());
  }

  // Declared first and so destroyed last, when neither the document nor the job can still hold the
  // file in it.
  velmora::test::TempDir dir;
  std::filesystem::path file;
  std::unique_ptr<CTheDocument> document;
  std::shared_ptr<CTheDocumentVOJ> job;
  CompositeEventLog events;
};

// Adding is one AddCompositeEvent and then a pair for each part of the record: the general
// CompositeChangedEvent, followed by the one for the name, the items or the versions. That makes 1
// + 3 * 2 = 7.
TEST_F(CompositesVojTest, AddingFiresSevenEventsInOrderAndKeepsTheRecord) {
  CompositeItemLists items;
  items.IncludedFolders.push_back(CObjectID());
  items.ExtraCopies = 2;
  CCompositeVersions versions;
  versions.base.Code = u"main";
  versions.AddVersion(u"K1", CComposite());
  const CObjectID id = job->AddComposite({u"Class 4B", u"Panorama"}, items, versions);
  const std::vector<std::type_index> expected{typeid(AddCompositeEvent),
                                              typeid(CompositeChangedEvent),
                                              typeid(CompositeNameChangedEvent),
                                              typeid(CompositeChangedEvent),
                                              typeid(CompositeItemsChangedEvent),
                                              typeid(CompositeChangedEvent),
                                              typeid(CompositeVersionsChangedEvent)};
  EXPECT_EQ(events.kinds, expected);
  EXPECT_EQ(id.GetLength(), 22);  // the formatted GUID
  EXPECT_EQ(job->GetAllComposites(), std::vector<CObjectID>{id});
  EXPECT_EQ(job->GetCompositeDescription(id), (CCompositeDescription{u"Class 4B", u"Panorama"}));
  EXPECT_EQ(job->GetCompositeItems(id).ExtraCopies, 2);
  EXPECT_EQ(job->GetCompositeVersions(id).base.Code, CString(u"main"));
  // The base version is no member of the list, so the single AddVersion gives a size of 1.
  EXPECT_EQ(job->GetCompositeVersions(id).versions.size(), 1);
  EXPECT_TRUE(job->IsModified());
}

// Getting a missing key makes it without an event, while ensuring a missing key fires
// CompositeChangedEvent. Once the key exists, both only answer it. Setting a key always makes a
// new one, and the old one then finds nothing.
TEST_F(CompositesVojTest, KeysAreMadeOnDemandAndFoundAtOnce) {
  const CObjectID a = AddPlain(u"A");
  const CObjectID b = AddPlain(u"B");
  events.kinds.clear();
  const CString key = job->GetCompositeKey(a);
  EXPECT_EQ(key.GetLength(), 8);
  EXPECT_TRUE(events.kinds.empty());
  EXPECT_EQ(job->GetCompositeKey(a), key);
  EXPECT_EQ(job->EnsureCompositeKey(a), key);
  EXPECT_TRUE(events.kinds.empty());

  // "B" has had no key so far, which is why this call fires the event that the call for "A" above
  // did not.
  const CString ensured = job->EnsureCompositeKey(b);
  EXPECT_EQ(events.kinds, std::vector<std::type_index>{typeid(CompositeChangedEvent)});
  EXPECT_EQ(job->EnsureCompositeKey(b), ensured);
  EXPECT_EQ(job->GetCompositeKey(b), ensured);

  const CString renewed = job->SetCompositeKey(a);
  EXPECT_NE(renewed, key);
  EXPECT_EQ(job->FindCompositeByKey(renewed), a);
  EXPECT_TRUE(job->FindCompositeByKey(key).IsEmpty());
  EXPECT_EQ(job->FindCompositeByKey(ensured), b);
}

// Calls that need the record throw before they fire an event or touch the list. Lookups by item or
// by arrangement key answer empty instead.
TEST_F(CompositesVojTest, AnUnknownIdChangesNothing) {
  const CObjectID a = AddPlain(u"A");
  events.kinds.clear();
  EXPECT_THROW(job->SetCompositeDescription(u"nope", {u"X", u""}), CMyException);
  EXPECT_THROW(job->GetCompositeKey(u"nope"), CMyException);
  EXPECT_THROW(job->RemoveComposite(u"nope"), CMyException);
  EXPECT_TRUE(events.kinds.empty());
  EXPECT_EQ(job->GetAllComposites(), std::vector<CObjectID>{a});
  EXPECT_TRUE(job->GetItemComposites(u"1", u"").empty());
  EXPECT_TRUE(job->GetItemCompositesAllTypes(u"1").empty());
  EXPECT_TRUE(job->GetCompositeArrangement(u"k").IsEmpty());
}

// SetCompositeTweaks takes two pairs of base and tweaked layouts; the first pair fills map [0] of
// the version, the second map [1]. An item is kept only if its tweaked frame differs from its base
// frame.
TEST_F(CompositesVojTest, TweaksKeepOnlyMovedItems) {
  const CCompositeVersionRef ref{CObjectID(u"P"), u"V1"};
  // 1440 / 25.4, so 10 mm are about 566.93 twips.
  const double k = 56.69291338582677;  // twips per millimetre
  // The first number of a frame is its units. Between 4 and 5 the lengths are converted: 20 mm
  // equal 1133.86 twips and keep nothing, while 21 * k = 1190.55 twips keep the item. Between 2
  // and 5 the numbers are compared as they stand, so 25.4 equals 25.4 but 1 differs from 1440. An
  // item missing from the base is measured against {5, 0, 0, 1, 1, 0}.
  struct Case {
    const char* what;
    std::vector<comptest::LayoutItem> base;
    std::vector<comptest::LayoutItem> tweaked;
    size_t kept;
  } cases[] = {
      {"equal frames", {{u"a", {4, 1, 2, 3, 4, 0}}}, {{u"a", {4, 1, 2, 3, 4, 0}}}, 0},
      {"moved", {{u"a", {4, 1, 2, 3, 4, 0}}}, {{u"a", {4, 1, 2, 3, 4, 0.25}}}, 1},
      {"missing at the default frame", {}, {{u"a", {5, 0, 0, 1, 1, 0}}}, 0},
      {"missing elsewhere", {}, {{u"a", {2, 0, 0, 1, 1, 0.5}}}, 1},
      {"twips against millimetres",
       {{u"a", {4, 10, 20, 5, 0, 0}}},
       {{u"a", {5, 10 * k, 20 * k, 5 * k, 0, 0}}},
       0},
      {"twips moved against millimetres",
       {{u"a", {4, 10, 20, 5, 0, 0}}},
       {{u"a", {5, 10 * k, 21 * k, 5 * k, 0, 0}}},
       1},
      {"relative units compare raw", {{u"a", {2, 25.4, 0, 1, 1, 0}}}, {{u"a", {5, 25.4, 0, 1, 1, 0}}}, 0},
      {"relative units compare raw, moved", {{u"a", {2, 1, 0, 1, 1, 0}}}, {{u"a", {5, 1440, 0, 1, 1, 0}}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this the items kept by the case before could still be there and spoil the count.
    job->ClearCompositeTweaks(ref);
    job->SetCompositeTweaks(ref, MakeLayout(c.base), MakeLayout(c.tweaked), nullptr, nullptr);
    // The entry of the version exists as soon as tweaks are set, even when no item was kept and
    // both maps are empty.
    EXPECT_TRUE(job->HasCompositeTweaks(ref));
    EXPECT_EQ(job->compositeTweaks.at(ref)[0].size(), c.kept);
    EXPECT_TRUE(job->compositeTweaks.at(ref)[1].empty());
  }
  // Tweaks belong to one version: neither another key nor the empty key of the main version sees
  // those of "V1".
  EXPECT_FALSE(job->HasCompositeTweaks({CObjectID(u"P"), u"V2"}));
  EXPECT_FALSE(job->HasCompositeTweaks({CObjectID(u"P"), u""}));

  // A null tweaked layout leaves its map as it was; the event comes all the same.
  events.kinds.clear();
  job->SetCompositeTweaks(ref, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(events.kinds, std::vector<std::type_index>{typeid(CompositeChangedEvent)});
  // The one item is left from the last case of the table, with the frame {5, 1440, 0, 1, 1, 0}.
  EXPECT_EQ(job->compositeTweaks.at(ref)[0].size(), 1u);

  // The target begins with a frame of zeros, so the check shows that the stored frame replaces all
  // of it, in the units of the tweaked layout.
  auto target = MakeLayout({{u"a", {5, 0, 0, 0, 0, 0}}});
  job->ApplyCompositeTweaks(ref, target, nullptr);
  EXPECT_TRUE(comptest::SameFrame(comptest::RecordOf(target, u"a").frame, Frame{5, 1440, 0, 1, 1, 0}));

  events.kinds.clear();
  job->ClearCompositeTweaks(ref);
  // The second call finds nothing to clear and fires nothing, so one event is expected for the
  // two.
  job->ClearCompositeTweaks(ref);
  EXPECT_EQ(events.kinds, std::vector<std::type_index>{typeid(CompositeChangedEvent)});
  EXPECT_FALSE(job->HasCompositeTweaks(ref));
}

// Tweaks need no record: "P1" is never added, so the list is written with a count of 0 while its
// two tweak entries are still stored.
TEST_F(CompositesVojTest, StorageMatchesFixturesAndEveryVersionsTweaksSurvive) {
  const CCompositeVersionRef main{CObjectID(u"P1"), u""};
  const CCompositeVersionRef keyed{CObjectID(u"P1"), u"B"};
  job->SetCompositeTweaks(main, nullptr, MakeLayout({{u"a", {4, 1, 2, 3, 4, 0}}}), nullptr, nullptr);
  job->SetCompositeTweaks(keyed, nullptr, nullptr, nullptr, MakeLayout({{u"r", {3, 0.5, 0, 1, 1, 0.25}}}));
  ASSERT_TRUE(job->SaveDocument());
  Close();

  EXPECT_EQ(VojStream(file, u"@List"), Text(fixture::Spell().u16(0x0100).u16(0x0100).u32(0)));
  // After the two leading words comes the number of entries. An entry is id, version key and two
  // maps, each with its own count in front; an item is name, units and five doubles. The main
  // version fills only the first map (counts 1 and 0), "B" only the second (0 and 1).
  const fixture::Bytes tweaks = fixture::Spell()
                                    .u16(0x0100)
                                    .u16(0x0100)
                                    .u32(2)
                                    .id("P1")
                                    .str("")
                                    .u32(1)
                                    .str("a")
                                    .u32(4)
                                    .f64(1)
                                    .f64(2)
                                    .f64(3)
                                    .f64(4)
                                    .f64(0)
                                    .u32(0)
                                    .id("P1")
                                    .str("B")
                                    .u32(0)
                                    .u32(1)
                                    .str("r")
                                    .u32(3)
                                    .f64(0.5)
                                    .f64(0)
                                    .f64(1)
                                    .f64(1)
                                    .f64(0.25);
  EXPECT_EQ(VojStream(file, u"@Tweaks"), Text(tweaks));

  Open(false);
  EXPECT_TRUE(job->HasCompositeTweaks(main));
  ASSERT_TRUE(job->HasCompositeTweaks(keyed));
  EXPECT_TRUE(comptest::SameFrame(job->compositeTweaks.at(keyed)[1].at(u"r"), Frame{3, 0.5, 0, 1, 1, 0.25}));

  // Without tweaks the stream goes.
  job->ClearCompositeTweaks(main);
  job->ClearCompositeTweaks(keyed);
  ASSERT_TRUE(job->SaveDocument());
  Close();
  // "no stream" and not "no storage": saving without tweaks removes "@Tweaks" but leaves
  // "#Composite" in place. The reopening below shows that a missing stream loads as no tweaks.
  EXPECT_EQ(VojStream(file, u"@Tweaks"), "no stream");
  Open(false);
  EXPECT_TRUE(job->compositeTweaks.empty());
}

// The list stores no version keys; a reopened job gives its versions keys of their places, and
// the saved tweaks follow their versions there, also when a version before them went.
TEST_F(CompositesVojTest, TweaksOfKeyedVersionsFollowTheirVersionsAcrossReopens) {
  CCompositeVersions versions;
  for (const char16_t* code : {u"A", u"B", u"C"}) {
    CComposite version;
    version.Code = code;
    versions.AddVersion(CString(u"key-") + code, version);
  }
  const CObjectID id = job->AddComposite({u"Team", u""}, CompositeItemLists(), versions);
  // Finds the key by the code on each call, because the keys given here do not outlast a reopen.
  // The base is an empty layout, so the frame is kept as one away from the default.
  auto tweak = [&](const char16_t* code, double x) {
    const CString key = job->GetCompositeVersions(id).FindKeyByCode(code);
    job->SetCompositeTweaks({id, key}, MakeLayout({}), MakeLayout({{u"a", {4, x, 0, 1, 1, 0}}}), nullptr,
                            nullptr);
  };
  // Puts the tweaks on an item at x = 0 and answers the x they leave: 0 means that the version has
  // no tweaks, 1 or 3 whose tweaks it got. A phrase stands for a code that is gone.
  auto moved = [&](const char16_t* code) -> std::string {
    const CString key = job->GetCompositeVersions(id).FindKeyByCode(code);
    if (key.IsEmpty()) return "no version";
    auto target = MakeLayout({{u"a", {4, 0, 0, 1, 1, 0}}});
    job->ApplyCompositeTweaks({id, key}, target, nullptr);
    return std::to_string(comptest::RecordOf(target, u"a").frame.x);
  };
  tweak(u"A", 1);
  tweak(u"C", 3);
  SaveAndReopen();
  EXPECT_EQ(moved(u"A"), std::to_string(1.0));
  EXPECT_EQ(moved(u"B"), std::to_string(0.0));
  EXPECT_EQ(moved(u"C"), std::to_string(3.0));

  // "A" goes and its tweaks stay behind unreached: they must not come back on "B", now first.
  versions = job->GetCompositeVersions(id);
  versions.versions.removeFirst();
  // `map` holds the same versions by key, so it is built again from the shortened list; it would
  // otherwise still contain "A".
  versions.map.clear();
  for (const auto& [key, version] : versions.versions) versions.map.insert(key, version);
  job->SetCompositeVersions(id, versions);
  // "B" moves from second to first place and "C" from third to second, so a new key made of the
  // place can be one that another version had before.
  SaveAndReopen();
  EXPECT_EQ(moved(u"A"), "no version");
  EXPECT_EQ(moved(u"B"), std::to_string(0.0));
  EXPECT_EQ(moved(u"C"), std::to_string(3.0));
}

TEST_F(CompositesVojTest, RecordsSurviveASaveAndOlderTweakStreamsLoadUnderTheMainVersion) {
  CompositeItemLists items;
  items.IncludedSubjects.push_back(CObjectID(u"S1"));
  const CObjectID id = job->AddComposite({u"Team", u"Sport"}, items, CCompositeVersions());
  // Asking for the key makes it without an event; it must reach the file even so, as the lookup
  // after the reopen shows.
  const CString key = job->GetCompositeKey(id);
  SaveAndReopen();
  EXPECT_EQ(job->GetAllComposites(), std::vector<CObjectID>{id});
  EXPECT_EQ(job->GetCompositeDescription(id), (CCompositeDescription{u"Team", u"Sport"}));
  EXPECT_EQ(job->FindCompositeByKey(key), id);
  EXPECT_EQ(job->GetCompositeItems(id).IncludedSubjects, std::vector<CObjectID>{CObjectID(u"S1")});

  // A stream as older programs wrote it: every entry with an empty version key.
  Close();
  // One entry for "P9" with an empty version key and two maps with a count of 0. It is still
  // loaded as an entry, so HasCompositeTweaks answers true for the main version.
  ASSERT_TRUE(PutVojStream(
      file, u"@Tweaks", fixture::Spell().u16(0x0100).u16(0x0100).u32(1).id("P9").str("").u32(0).u32(0)));
  Open(false);
  EXPECT_TRUE(job->HasCompositeTweaks({CObjectID(u"P9"), u""}));
  EXPECT_FALSE(job->HasCompositeTweaks({CObjectID(u"P9"), u"B"}));
}

// Composites of a newer major version are refused when the job opens: opened without them, the
// next save would write an empty list over them.
TEST_F(CompositesVojTest, StreamsOfAnotherMajorVersionAreRefusedAndLeftAsTheyAre) {
  job->AddComposite({u"Team", u"Sport"}, CompositeItemLists(), CCompositeVersions());
  SaveAndReopen();
  Close();
  const std::filesystem::path good = dir / "good.voj";
  std::filesystem::copy_file(file, good);
  for (const char16_t* name : {u"@List", u"@Tweaks"}) {
    SCOPED_TRACE(CStringToUtf8(CString(name)));
    // Each round begins with the good copy. Otherwise the "@List" spoiled in the first round would
    // still be there in the second, and the refusal would say nothing about "@Tweaks".
    std::filesystem::copy_file(good, file, std::filesystem::copy_options::overwrite_existing);
    // The first word is 0x0200 where saved streams have 0x0100, and hardly anything follows it.
    const fixture::Bytes newer = fixture::Spell().u16(0x0200).u32(0);
    ASSERT_TRUE(PutVojStream(file, name, newer));
    // A document of its own and not the fixture's Open, which asserts that opening succeeds.
    CTheDocument refused(DOCUMENT_TYPE_NONE);
    auto reader = std::make_shared<CTheDocumentVOJ>(&refused);
    refused.SetImpl(reader);
    // A refusal may come as false or as an exception; the test accepts both and so starts from
    // false.
    bool opened = false;
    try {
      opened = reader->OpenDocument(CString(file.u16string().c_str()), 0);
    } catch (...) {
      opened = false;
    }
    EXPECT_FALSE(opened);
    if (opened) reader->CloseDocument();
    // The failed opening must not have written to the stream either.
    EXPECT_EQ(VojStream(file, name), Text(newer));
  }
}

}  // namespace
