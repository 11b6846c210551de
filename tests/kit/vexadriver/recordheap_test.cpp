#include "vexadriver/records/recordheap.h"

#include <gtest/gtest.h>

#include <future>
#include <set>
#include <thread>
#include <vector>

namespace qel {
namespace {

// Under the sanitizers every block comes from the ordinary heap, which keeps no lists of its own.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)

struct Block {
  void* at;
  std::size_t bytes;
};

// A batch read's blocks: record-sized pieces of a few sizes, as a reload cuts them.
std::vector<Block> ReadLikeABatch() {
  recordheap::ReadingScope reading;
  std::vector<Block> blocks;
  for (int record = 0; record < 5000; ++record)
    for (std::size_t bytes : {16, 48, 64, 24}) blocks.push_back({recordheap::Allocate(bytes), bytes});
  return blocks;
}

void FreeAll(const std::vector<Block>& blocks) {
  for (const Block& block : blocks) recordheap::Free(block.at, block.bytes);
}

// A batch read after another was deleted builds its records in the memory the deleted one gave
// back, whatever the mix of sizes, instead of cutting the heap's fresh memory.
TEST(RecordHeap, AReadAfterADeleteTakesTheFreedBlocks) {
  const std::vector<Block> first = ReadLikeABatch();
  std::set<void*> freed;
  for (const Block& block : first) freed.insert(block.at);
  FreeAll(first);

  const std::vector<Block> second = ReadLikeABatch();
  std::size_t reused = 0;
  for (const Block& block : second) reused += freed.count(block.at);
  EXPECT_EQ(second.size(), reused);
  // No block is handed out twice.
  std::set<void*> distinct;
  for (const Block& block : second) distinct.insert(block.at);
  EXPECT_EQ(second.size(), distinct.size());
  FreeAll(second);
}

// Two threads reading at once both build in freed memory: one holding freed blocks of a size
// leaves others of that size for the second.
TEST(RecordHeap, TwoReadersAtOnceBothTakeFreedBlocks) {
  constexpr std::size_t kBytes = 40;
  std::vector<Block> freedBlocks;
  // More than a megabyte of them: freed blocks are listed by where they lie, and every list gets
  // some whatever the heap held before.
  for (int i = 0; i < 32768; ++i) freedBlocks.push_back({recordheap::Allocate(kBytes), kBytes});
  std::set<void*> freed;
  for (const Block& block : freedBlocks) freed.insert(block.at);
  FreeAll(freedBlocks);

  std::promise<void> taken, done;
  void* first = nullptr;
  std::vector<void*> second;
  std::thread holder([&] {
    recordheap::ReadingScope reading;
    first = recordheap::Allocate(kBytes);
    taken.set_value();
    done.get_future().wait();
  });
  taken.get_future().wait();
  {
    recordheap::ReadingScope reading;
    for (int i = 0; i < 64; ++i) second.push_back(recordheap::Allocate(kBytes));
  }
  done.set_value();
  holder.join();

  EXPECT_EQ(1u, freed.count(first));
  for (void* block : second) EXPECT_EQ(1u, freed.count(block));
  recordheap::Free(first, kBytes);
  for (void* block : second) recordheap::Free(block, kBytes);
}

#endif

}  // namespace
}  // namespace qel
