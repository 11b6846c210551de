// A print queue of 1,000 subject pack pages whose plate nests one shared group page: the
// images the queue uses are collected once through a shared registry, then the kind-0 page
// images of 200 pages are built (a layout of eight picture elements with poses and views and
// two item designs). The time per page is printed as a ratio to building the same photograph
// holders directly with GetPageImage in the same run.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "fakepackdocument.h"
#include "pages/packpage.h"

using Clock = std::chrono::steady_clock;

namespace {

int kPages = 1000;
int kBuilt = 200;

// The group page every plate nests: one identity, so the registry collects it once.
class BenchGroupPage : public CPage {
 public:
  explicit BenchGroupPage(CPageDocument* document) : CPage(document) {}
  CPageDesignInfo GetDesignInfo() override { return {yvoImage::Inch, 8, 10, 0}; }
  CComPtr<yvoImage::IImage> GetImage(int) override { return nullptr; }
  CPageDigest GetDigest() override { return CPageDigest{7}; }
  std::set<int32_t> GetKindSet() override { return {1}; }
  std::set<CString>& CollectImages(std::set<CString>& ids, std::set<const CPage*>&) override {
    for (int i = 0; i < 30; ++i) {
      CString id;
      id.Format(u"G%d", i);
      ids.insert(id);
    }
    return ids;
  }
};

// A page that only builds holders, for the direct baseline.
class BenchPlainPage : public CPage {
 public:
  using CPage::CPage;
  CPageDesignInfo GetDesignInfo() override { return {}; }
  CComPtr<yvoImage::IImage> GetImage(int) override { return nullptr; }
};

double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) kPages = std::max(kBuilt = std::min(kBuilt, std::atoi(argv[1])), std::atoi(argv[1]));
  packtest::FakePackDocument doc;
  auto& info = doc.info;
  info.folders[u"F1"].name = u"Year 4";
  doc.views = {{u"Close", u"V1"}, {u"Wide", u"V2"}};
  doc.AddLayout(u"L1", u"Portrait pack", 8, 10);
  doc.AddPlate(u"P1", u"Eight up", 8, 12);
  doc.AddPlate(u"Item1", u"Item one", 2, 2);
  doc.AddPlate(u"Item2", u"Item two", 3, 3);
  doc.nestedNodes = {{2, u"Class", {}, {yvoImage::Inch, 0, 0, 8, 10, 0, 0}}};
  auto element = [](std::initializer_list<std::pair<const char16_t*, _variant_t>> list) {
    packtest::FillAsk ask;
    for (const auto& [name, value] : list) ask.attributes[CString(name)] = value;
    return ask;
  };
  doc.elements[u"L1"] = {
      element({{u"poses", _variant_t(u"A")}, {u"views", _variant_t(u"Close")}}),
      element({{u"poses", _variant_t(u"B")}}),
      element({{u"poses", _variant_t(u"A")}, {u"no-background", _variant_t(short(1))}}),
      element(
          {{u"poses", _variant_t(u"B")}, {u"views", _variant_t(u"Wide")}, {u"fill", _variant_t(LONG(1))}}),
      element({{u"fill", _variant_t(LONG(0))}}),
      element({}),
      element(
          {{u"poses", _variant_t(u"A")}, {u"fill", _variant_t(LONG(2))}, {u"item", _variant_t(u"Item1")}}),
      element(
          {{u"poses", _variant_t(u"B")}, {u"fill", _variant_t(LONG(2))}, {u"item", _variant_t(u"Item2")}}),
  };
  doc.elements[u"Item1"] = {element({{u"fill", _variant_t(LONG(2))}})};
  doc.elements[u"Item2"] = {element({{u"fill", _variant_t(LONG(2))}})};
  std::shared_ptr<CPage> group;
  PackPageMakers().group = [&](CPackPageDocument* d, const CTypedObjectID&, const CObjectID&, int32_t,
                               const CString&) -> std::shared_ptr<CPage> {
    if (!group) group = MakePage<BenchGroupPage>(d);
    return group;
  };
  for (int i = 0; i < kPages; ++i) {
    CString subject, a, b, key;
    subject.Format(u"S%d", i);
    a.Format(u"I%da", i);
    b.Format(u"I%db", i);
    key.Format(u"E%d", i);
    info.subjects[subject] = {subject, u"F1", u"", a, u"", u"", u""};
    info.images[a].poses = {u"A"};
    info.images[b].poses = {u"B"};
    doc.imageOwners[a] = {u"2:" + subject};
    doc.imageOwners[b] = {u"2:" + subject};
    doc.groups[subject + u"|Class"] = u"G1";
    CQueueEntry& entry = doc.entries[key];
    entry.PageKey = key;
    entry.Object = {OBJECT_KIND_SUBJECT, subject};
    entry.Layout = u"L1";
    entry.Item = u"P1";
  }

  std::vector<std::shared_ptr<CPackPage>> pages;
  for (int i = 0; i < kPages; ++i) {
    CString key;
    key.Format(u"E%d", i);
    pages.push_back(MakePage<CPackPage>(&doc, CObjectID(key), 0));
  }
  auto start = Clock::now();
  CPageImageRegistry registry;
  size_t collected = 0;
  for (auto& page : pages) {
    std::set<CString> ids;
    collected += page->CollectImages(ids, registry).size();
  }
  const double collect = Seconds(start);

  start = Clock::now();
  for (int i = 0; i < kBuilt; ++i)
    if (!pages[size_t(i)]->GetImage(0)) std::printf("page %d has no image\n", i);
  const double built = Seconds(start);

  // The same photograph holders straight from the page base: per page the subject's two posed
  // pictures in the views and backgrounds the layout asks for, and its own picture.
  start = Clock::now();
  for (int i = 0; i < kBuilt; ++i) {
    auto plain = MakePage<BenchPlainPage>(&doc);
    CString a, b;
    a.Format(u"I%da", i);
    b.Format(u"I%db", i);
    plain->GetPageImage({a, u"V1"}, CString(), 0, true);
    plain->GetPageImage({b, CString()}, CString(), 0, true);
    plain->GetPageImage({a, CString()}, u"-", 0, true);
    plain->GetPageImage({b, u"V2"}, CString(), 0, true);
    plain->GetPageImage({a, CString()}, CString(), 0, true);
  }
  const double direct = Seconds(start);

  std::printf("%d pages collected in %.3f s (%zu image ids, %zu registry keys, %.1f us per page)\n", kPages,
              collect, collected, registry.size(), collect * 1e6 / kPages);
  std::printf("%d page images: %.3f s, %.2f ms per page; direct holders: %.3f s; ratio %.2f\n", kBuilt, built,
              built * 1e3 / kBuilt, direct, direct > 0 ? built / direct : 0.0);
  return 0;
}
