// A job file's orders topic: loading 5,000 orders of 3 items and 20,000 pre-orders and asking
// every subject's order items, against reading the same streams' bytes and one multimap lookup
// per subject.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <vector>

#include "document/offers/documentordersvoj.h"
#include "registry/profile.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// 15,000 items over 5,000 subjects make 3 a subject, and 20,000 pre-orders make 4.
constexpr int kSubjects = 5000;
constexpr int kOrders = 5000;
constexpr int kItemsPerOrder = 3;
constexpr int kPreOrders = 20000;

CString BenchNum(int n) {
  CString text;
  text.Format(u"%d", n);
  return text;
}

void FillOrders(CTheDocumentVOJ& doc) {
  for (int i = 1; i <= kSubjects; ++i) {
    // Subject 7 has ID 7 and key K7. Order items name their owner by the key, while pre-orders and
    // the timed lookups use the ID, so both must come from the same number.
    CItemRecord subject;
    subject.ID = BenchNum(i);
    subject.Key = CString(u"K") + BenchNum(i);
    doc.subjects.Insert(subject);
  }
  CTheDocumentVOJ::OrdersTopic& topic = doc.Orders();
  for (int o = 0; o < kOrders; ++o) {
    COrder order(ORDER_SOURCE_PAPER, 45000.0, CString(u"O") + BenchNum(o), CString(), {});
    for (int i = 0; i < kItemsPerOrder; ++i) {
      // For a fixed i, o * 3 modulo 5000 reaches each subject once, as 3 and 5000 share no factor;
      // over the three values of i each subject gets exactly 3 items. Order 0 goes to subjects 1,
      // 2920 and 839.
      const int owner = 1 + (o * kItemsPerOrder + i * 7919) % kSubjects;
      order.m_items.Append(COrderItem(CString(u"I") + BenchNum(o * kItemsPerOrder + i), order.OrderKey,
                                      ORDER_OWNER_SUBJECT, CString(u"K") + BenchNum(owner), CString(), u"PK",
                                      u"A", u"Name", CString(), u"<portrait>pose=1</portrait>", 1));
    }
    topic.orders.Add(order);
  }
  for (int p = 1; p <= kPreOrders; ++p) {
    const CTypedObjectID subject(OBJECT_KIND_SUBJECT, BenchNum(1 + p % kSubjects));
    // Every third pre-order goes to set 1, the others to the table with an empty set ID. A
    // subject's four pre-orders lie 5,000 apart, so at least two of them meet in that second
    // table: subject 2 has p = 1, 10001 and 15001 there and 5001 in set 1. Hence the Find before
    // the Set, which keeps the earlier ones.
    CPreOrderObjectTable& table = topic.Table(p % 3 ? CObjectID() : CObjectID(u"1"), CObjectID());
    CPreOrderTable preOrders = table.Find(subject);
    preOrders.Set(BenchNum(p),
                  CPreOrderItems{CPreOrderItem(CString(), u"A", u"<portrait>pose=2</portrait>", 2)});
    table.Set(subject, preOrders);
  }
  topic.setNames[CObjectID(u"1")] = u"Set";
}

double BenchSeconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// Appends the content of each stream in the named storage to the buffer and returns the bytes
// added by this call alone, so the results of several calls can be summed.
size_t ReadAllStreams(CTheDocumentVOJ& doc, const char16_t* storageName, std::vector<char>& into) {
  CComPtr<IStorage> storage = doc.OpenStorage(doc.GetStorage(), storageName, false);
  CComPtr<IEnumSTATSTG> names;
  storage->EnumElements(0, nullptr, 0, &names);
  STATSTG stat;
  size_t total = 0;
  while (names && names->Next(1, &stat, nullptr) == S_OK) {
    CComPtr<IStream> stream = doc.OpenStream(storage, stat.pwcsName, false);
    // The enumerator allocates the name and the caller must free it, but only after OpenStream has
    // used it.
    CoTaskMemFree(stat.pwcsName);
    char buffer[65536];
    ULONG got = 0;
    // A read at the end of a stream can succeed with zero bytes, so both the result and the count
    // are tested.
    while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &got)) && got) {
      into.insert(into.end(), buffer, buffer + got);
      total += got;
    }
  }
  return total;
}

}  // namespace

int main() {
  WriteProfileInt(u"Settings", u"FileOnNew", 0);
  const fs::path dir = fs::temp_directory_path() / ("bench_ordersvoj_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const CString job((dir / "orders.voj").u16string().c_str());
  {
    CTheDocumentVOJ doc(nullptr);
    doc.NewDocument(job.GetString(), 0, {}, true);
    FillOrders(doc);
    doc.SetModified();
    doc.SaveDocument();
    doc.CloseDocument();
  }
  std::printf("job: %d orders of %d items, %d pre-orders, %d subjects\n", kOrders, kItemsPerOrder, kPreOrders,
              kSubjects);
  for (int run = 0; run < 3; ++run) {
    CTheDocumentVOJ doc(nullptr);
    doc.OpenDocument(job, 0);
    // Done before the clock starts, so the measured part is LoadOrders and the 5,000 lookups.
    doc.ClearOrders();
    size_t found = 0;
    const auto start = Clock::now();
    doc.LoadOrders();
    for (int i = 1; i <= kSubjects; ++i)
      found += doc.GetObjectOrderItems(CTypedObjectID(OBJECT_KIND_SUBJECT, BenchNum(i)), {}, {}).size();
    const double measured = BenchSeconds(start, Clock::now());

    const auto plainStart = Clock::now();
    std::vector<char> bytes;
    const size_t total = ReadAllStreams(doc, u"@Orders2", bytes) + ReadAllStreams(doc, u"@Orders", bytes);
    std::multimap<CString, int> byOwner;
    // The owners are spread differently from those in FillOrders, but 7919 and 5000 share no
    // factor, so each subject again has 3 entries and plainFound comes to 15,000.
    for (int i = 0; i < kOrders * kItemsPerOrder; ++i)
      byOwner.emplace(BenchNum(1 + (i * 7919) % kSubjects), i);
    size_t plainFound = 0;
    for (int i = 1; i <= kSubjects; ++i) plainFound += byOwner.count(BenchNum(i));
    const double plain = BenchSeconds(plainStart, Clock::now());
    // Prints only when the lookups did not return all 15,000 items, a sign that the time covers
    // the wrong work.
    if (found != size_t(kOrders * kItemsPerOrder)) std::printf("items found: %zu\n", found);
    std::printf(
        "run %d: load and %d lookups %.1f ms = %.1f x reading %zu stream bytes plus a multimap lookup each "
        "(%.2f ms, %zu)\n",
        run + 1, kSubjects, measured * 1e3, measured / plain, total, plain * 1e3, plainFound);
    doc.CloseDocument();
  }
  fs::remove_all(dir);
  return 0;
}
