// The job file's print queue readers: a queue list in every stored entry version, and the queue
// catalogue. The first byte picks the reader, the rest is its data. A list that was read is then
// used as the back end uses one: listed, looked up, copied, updated and emptied entry by entry,
// with every index checked against the entries after each step; a disagreement is a finding, as a
// crash is.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 0x7FFFFFFF) return 0;
  std::vector<uint8_t> bytes(data + 1, data + size);
  ArchiveMemory in(bytes.data(), int(bytes.size()));
  try {
    if (data[0] % 2 == 0) {
      CQueueList list;
      CQueueArchive ar(in, u"Q", data[0] >> 1);
      try {
        ReadQueueList(ar, list);
      } catch (const Archive::Exception&) {
        // What was read before the damage stays usable.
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
