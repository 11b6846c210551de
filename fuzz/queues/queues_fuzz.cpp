// The job file's print queue readers: a queue list in every stored entry version, and the queue
// catalogue. The first byte picks the reader, the rest is its data. A list that was read is then
// used as the back end uses one: listed, looked up, copied, updated and emptied entry by entry,
// with every index checked against the entries after each step; a disagreement is a finding, as a
// crash is.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/myexception.h"
#include "queues/queuelist.h"
#include "queues/queues.h"

namespace {

[[noreturn]] void QueuesFinding(const char* what) {
  std::fprintf(stderr, "queues fuzz: %s\n", what);
  std::abort();
}

void CheckIndexes(const CQueueList& list) {
  const std::vector<CObjectID> keys = list.GetKeys();
  if (int32_t(keys.size()) != list.GetCount()) QueuesFinding("count differs from the keys");
  for (const CTypedObjectID& object : list.GetObjects()) {
    if (!list.HasObject(object.kind, object.id)) QueuesFinding("listed object not found");
    for (const CObjectID& key : list.GetKeysOfObject(object.kind, object.id)) {
      bool known = false;
      for (const CObjectID& k : keys) known = known || k == key;
      if (!known) QueuesFinding("object index names an unknown key");
    }
  }
  try {
    for (const CObjectID& key : keys) list.Find(key);
  } catch (const CMyException&) {
    QueuesFinding("listed key not found");
  }
}

void UseList(CQueueList& list) {
  CheckIndexes(list);
  const CQueueList copy = list;
  const std::vector<CObjectID> keys = list.GetKeys();
  for (size_t i = 0; i < keys.size(); ++i) {
    CQueueEntry changed = list.Find(keys[i]);
    changed.Owner.id = keys[(i + 1) % keys.size()];
    changed.Objects.ids.push_back(keys[i]);
    list.Update(keys[i], changed);
    if (list.Find(keys[i]).Copies < INT32_MAX) list.Find(keys[i]).Copies += 1;
  }
  CheckIndexes(list);
  if (copy.GetKeys() != keys) QueuesFinding("a change reached the copy");
  for (const CTypedObjectID& object : copy.GetObjects()) list.RemoveObject(object.kind, object.id);
  for (const CObjectID& key : list.GetKeys()) {
    try {
      list.Remove(key);
    } catch (const CMyException&) {
      // A key stored twice is found only for its first entry.
    }
  }
  CheckIndexes(list);
  CheckIndexes(copy);
}

// The bytes in pieces of a size of their own, which entries run past and may be longer than.
class PiecesSource : public CQueueListSource {
 public:
  PiecesSource(const std::vector<uint8_t>& bytes, size_t piece) : m_bytes(bytes), m_piece(piece) {}
  std::shared_ptr<BYTE> Take(size_t size, size_t& capacity) override {
    capacity = std::max(size, m_piece);
    return std::shared_ptr<BYTE>(new BYTE[capacity], std::default_delete<BYTE[]>());
  }
  size_t Read(BYTE* buffer, size_t count) override {
    const size_t n = std::min(count, m_bytes.size() - m_at);
    std::memcpy(buffer, m_bytes.data() + m_at, n);
    m_at += n;
    return n;
  }
  size_t Stated() const override { return m_bytes.size(); }

 private:
  const std::vector<uint8_t>& m_bytes;
  size_t m_piece;
  size_t m_at = 0;
};

std::vector<CQueueEntry> EntriesOf(const CQueueList& list) {
  std::vector<CQueueEntry> entries;
  list.ForEachEntry([&entries](const CQueueEntry& entry) { entries.push_back(entry); });
  return entries;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 0x7FFFFFFF) return 0;
  std::vector<uint8_t> bytes(data + 1, data + size);
  ArchiveMemory in(bytes.data(), int(bytes.size()));
  try {
    if (data[0] % 2 == 0) {
      CQueueList list;
      CQueueArchive ar(in, u"Q", data[0] >> 1);
      std::string failure;
      try {
        ReadQueueList(ar, list);
      } catch (const Archive::Exception& e) {
        // What was read before the damage stays usable.
        failure = e.what();
      }
      // Read in pieces, the same entries and the same failure (no bytes at all are an archive
      // without a buffer, which no source gives).
      if (!bytes.empty()) {
        CQueueList pieced;
        std::string piecedFailure;
        PiecesSource source(bytes, 16 + size % 509);
        try {
          ReadQueueList(u"Q", data[0] >> 1, pieced, source);
        } catch (const Archive::Exception& e) {
          piecedFailure = e.what();
        }
        if (piecedFailure != failure) QueuesFinding("read in pieces, the list fails otherwise");
        if (EntriesOf(pieced) != EntriesOf(list)) QueuesFinding("read in pieces, the entries differ");
        UseList(pieced);
      }
      UseList(list);
    } else {
      CQueues queues;
      try {
        ReadQueues(in, queues);
      } catch (const Archive::Exception&) {
      }
      for (int32_t i = 0; i < queues.GetCount(); ++i) queues.Find(queues.GetAt(i));
    }
  } catch (const CMyException&) {
    QueuesFinding("a lookup of something read failed");
  }
  return 0;
}
