// A queue list's adds, updates and look-ups of 20,000 entries, and one copy of a shared list that
// is then changed, against the same work on a std::map by key plus a std::multimap by object.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <list>
#include <map>
#include <utility>
#include <vector>

#include "orders/objectidless.h"
#include "queues/queuelist.h"

namespace {

using Clock = std::chrono::steady_clock;
// Both vectors hold this many entries. It also serves as the modulus of the key formula, so a new
// value must share no factor with 7919 or page keys would repeat.
constexpr int kEntries = 20000;

CString BenchNumber(const char16_t* prefix, int n) {
  CString text;
  text.Format(u"%s%d", prefix, n);
  return text;
}

struct BenchData {
  std::vector<CQueueEntry> entries;
  std::vector<CQueueEntry> updates;
};

BenchData MakeEntries() {
  BenchData data;
  for (int i = 0; i < kEntries; ++i) {
    CQueueEntry entry;
    // 7919 and 20000 share no factor, so the products modulo 20000 reach each key from 1 to 20000
    // once, out of order: i = 0, 1, 2, 3 give 1, 7920, 15839, 3758.
    entry.PageKey = BenchNumber(u"", (i * 7919) % kEntries + 1);
    entry.Object = CTypedObjectID(OBJECT_KIND_SUBJECT, BenchNumber(u"", i / 4));
    entry.Objects.kind = OBJECT_KIND_IMAGE;
    entry.Objects.ids = {BenchNumber(u"", i), BenchNumber(u"", i + 1)};
    entry.Copies = 1;
    data.entries.push_back(entry);
    // The same entry is reused, so the update keeps its page key while subjects regroup from fours
    // to threes: entry 3 moves from subject 0 to subject 1, while entry 4 stays at 1.
    entry.Object.id = BenchNumber(u"", i / 3);
    entry.Objects.ids = {BenchNumber(u"", i + 1), BenchNumber(u"", i + 2)};
    entry.Copies = 2;
    data.updates.push_back(entry);
  }
  return data;
}

using BenchPair = std::pair<int32_t, CObjectID>;
struct BenchPairLess {
  bool operator()(const BenchPair& a, const BenchPair& b) const {
    return a.first != b.first ? a.first < b.first : a.second < b.second;
  }
};

// The plain form: the entries by key, and an index by object that names keys.
struct PlainQueue {
  std::map<CObjectID, CQueueEntry, CObjectIDLess> byKey;
  std::multimap<BenchPair, CObjectID, BenchPairLess> byObject;

  void Index(const CQueueEntry& e) {
    byObject.emplace(BenchPair(e.Object.kind, e.Object.id), e.PageKey);
    for (const CString& id : e.Objects.ids) byObject.emplace(BenchPair(e.Objects.kind, CObjectID(id)), e.PageKey);
  }
  // Takes the entry as it was indexed, since its objects and page key are what find the pairs to
  // drop.
  void Unindex(const CQueueEntry& e) {
    auto drop = [&](const BenchPair& pair) {
      // Several pages can share one object, so the range is searched for the pair that names this
      // page and the others stay.
      auto [at, end] = byObject.equal_range(pair);
      for (; at != end; ++at)
        if (at->second == e.PageKey) {
          // Erasing invalidates the iterator, so the search ends here; one call drops one pair.
          byObject.erase(at);
          return;
        }
    };
    drop(BenchPair(e.Object.kind, e.Object.id));
    for (const CString& id : e.Objects.ids) drop(BenchPair(e.Objects.kind, CObjectID(id)));
  }
};

int64_t RunQueueList(const BenchData& data) {
  CQueueList list;
  for (const CQueueEntry& e : data.entries) list.Add(e);
  for (const CQueueEntry& e : data.updates) list.Update(e.PageKey, e);
  int64_t sum = 0;
  for (const CQueueEntry& e : data.entries) sum += list.Find(e.PageKey).Copies;
  for (int i = 0; i < kEntries; i += 4)
    sum += int64_t(list.GetKeysOfObject(OBJECT_KIND_IMAGE, BenchNumber(u"", i)).size());
  // The copy is changed through the reference that Find returns. The sum then takes the changed
  // entry from the copy and the count from the original.
  CQueueList copy = list;
  copy.Find(data.entries.front().PageKey).Copies = 9;
  sum += copy.Find(data.entries.front().PageKey).Copies + list.GetCount();
  return sum;
}

// Follows the same steps as RunQueueList so that the sums can be compared. Here that is 40000
// copies after the updates, 9998 image links, the changed 9 and 20000 entries, 70007 in all.
int64_t RunPlain(const BenchData& data) {
  PlainQueue queue;
  for (const CQueueEntry& e : data.entries) {
    queue.byKey.emplace(e.PageKey, e);
    queue.Index(e);
  }
  for (const CQueueEntry& e : data.updates) {
    CQueueEntry& stored = queue.byKey.at(e.PageKey);
    // The old links must go before the entry is overwritten, because afterwards its former objects
    // are no longer known and their pairs would stay in the index.
    queue.Unindex(stored);
    stored = e;
    queue.Index(stored);
  }
  int64_t sum = 0;
  for (const CQueueEntry& e : data.entries) sum += queue.byKey.at(e.PageKey).Copies;
  // After the updates entry j holds images j + 1 and j + 2, so image 4 is found on entries 2 and
  // 3, and image 0 on none.
  for (int i = 0; i < kEntries; i += 4) {
    std::vector<CObjectID> keys;
    auto [at, end] = queue.byObject.equal_range(BenchPair(OBJECT_KIND_IMAGE, BenchNumber(u"", i)));
    for (; at != end; ++at) keys.push_back(at->second);
    sum += int64_t(keys.size());
  }
  PlainQueue copy = queue;
  copy.byKey.at(data.entries.front().PageKey).Copies = 9;
  sum += copy.byKey.at(data.entries.front().PageKey).Copies + int64_t(queue.byKey.size());
  return sum;
}

// Keeps the fastest of five rounds, which damps noise from other processes. Each round builds its
// containers anew, and their destruction is timed too, as they are locals of the run.
template <class Run>
double BestSeconds(Run run, const BenchData& data, int64_t& check) {
  double best = 1e9;
  for (int round = 0; round < 5; ++round) {
    const auto start = Clock::now();
    check = run(data);
    benchmark::DoNotOptimize(check);
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

}  // namespace

int main() {
  const BenchData data = MakeEntries();
  int64_t listCheck = 0, plainCheck = 0;
  const double list = BestSeconds(RunQueueList, data, listCheck);
  const double plain = BestSeconds(RunPlain, data, plainCheck);
  std::printf("queue list: %d entries added, updated and found, one shared copy changed\n", kEntries);
  std::printf("  CQueueList            %8.2f ms\n", list * 1e3);
  std::printf("  std::map + multimap   %8.2f ms\n", plain * 1e3);
  std::printf("  ratio                 %8.2f%s\n", list / plain,
              listCheck == plainCheck ? "" : "  (results differ)");
  // Differing sums make the exit code 1, so a script notices that the two forms did not do the
  // same work.
  return listCheck == plainCheck ? 0 : 1;
}
