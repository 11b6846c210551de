// Thousands of damaged batch forms: each is read or refused with a reader's code, never a crash
// or a leak (the suite also runs under AddressSanitizer and UndefinedBehaviorSanitizer).
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "recordfixture.h"
#include "trelby/variant.h"

namespace vexatest {
namespace {

// Damages a valid serialized form of two batches at random and feeds the result to ReadForm, which
// must refuse it with a known reader code or deliver batches that can be used. Seed builds the
// valid form once, and each round mutates a fresh copy, so damage does not pile up over the
// rounds. Accepted batches go through Exercise, are written with the version from their own
// header, then read and written once more, and both text and bytes must agree. The generator
// starts from a fixed number, so a failing round can be repeated.
class BinaryFuzz : public RecordTest {
 protected:
  // Two batches with every record kind, every value type and a few unknown records.
  CBinaryBuffer Seed() {
    std::vector<std::unique_ptr<ImplBatch>> batches;
    for (int b = 0; b < 2; ++b) {
      auto batch = NewBatch();
      Set(batch.get(), 11, b == 0 ? "0815" : "4711");
      Set(Rec(Create(batch.get(), BatchEventRecord)), kSequence, 1u);
      Set(Rec(Create(batch.get(), BatchWorkRecord)), kWorkNumber, 2u);
      ImplRecord* order = Rec(Create(batch.get(), OrderSection));
      Set(order, kComment, u"Ölbild");
      Set(Rec(Create(order, OrderEventRecord)), kSequence, 1u);
      Set(Rec(Create(order, OrderWorkRecord)), kWorkNumber, 2u);
      for (int f = 0; f < 2; ++f) {
        ImplRecord* frame = Rec(Create(order, FrameSection));
        Set(frame, kImageID, "VRK://0815-1-1.jpg");
        Set(frame, kCorrection, -2);
        Set(frame, kFilmSizeWidth, 12u);
        ImplRecord* job = Rec(Create(frame, FrameWorkRecord));
        Set(job, kCompletion, true);
        // RawSetAtty takes the offset as a variable, and each buffer below starts at its own
        // beginning, so it is set back to 0 before the next call.
        unsigned int position = 0;
        // DateTime, Binary and Pointer values only come in through the binary form.
        EXPECT_EQ(0, job->RawSetAtty(
                         Bytes({0x14, 0x00, 0x06, 0x07, 0x00, 0xD3, 0x07, 0x0C, 0x1F, 0x17, 0x3B, 0x3B}),
                         position));
        position = 0;
        EXPECT_EQ(0, job->RawSetAtty(Bytes({0x15, 0x00, 0x08, 0x03, 0x00, 0x01, 0x02, 0x03}), position));
        position = 0;
        EXPECT_EQ(0, job->RawSetAtty(Bytes({0x16, 0x00, 0x07, 0x02, 0x00, 0x0A, 0x0B}), position));
      }
      batches.push_back(std::move(batch));
    }
    CBinaryBuffer form;
    // Seed returns a value, so the fatal ASSERT macros cannot be used in it. The test itself
    // proves the form good by reading it before any damage.
    EXPECT_EQ(0, WriteForm(batches, v42, form));
    // Unknown records at the end of the last batch.
    form.Append(Bytes({0x23, 0x81, 0x02, 0x00, 0xAA, 0xBB}));
    form.Append(Bytes({0x00, 0x83, 0x01, 0x00, 0x00, 0x00, 0xCC}));
    return form;
  }

  // Reads every attribute of every record in every target type.
  static void Exercise(const std::vector<std::unique_ptr<ImplBatch>>& batches) {
    for (const auto& batch : batches) {
      batch->ToString(0, 63);
      std::vector<_HVEXA*> records;
      batch->GetChildList(static_cast<VexaRecordID_t>(0), records, nullptr);
      for (_HVEXA* handle : records) {
        const ImplRecord* record = hmGetRecord(handle);
        // A fatal failure here leaves only Exercise; the calling round still goes on to write the
        // batches.
        ASSERT_NE(nullptr, record);
        record->ToStringID();
        for (int id : record->GetAttyList()) {
          // The targets are never looked at and the result codes are ignored. A value need not
          // convert to each of these types; trying must merely do no harm.
          int i;
          unsigned int u;
          bool b;
          std::string s;
          std::u16string w;
          CVariant v;
          unsigned int type, size;
          record->GetAtty(id, i);
          record->GetAtty(id, u);
          record->GetAtty(id, b);
          record->GetAtty(id, s);
          record->GetAtty(id, w);
          record->GetAtty(id, v, type, size);
        }
      }
    }
  }
};

TEST_F(BinaryFuzz, MutatedFormsAreReadOrRefused) {
  const CBinaryBuffer seed = Seed();
  std::vector<std::unique_ptr<ImplBatch>> check;
  // If the undamaged form were refused, the refusals below would prove nothing. The count of 2
  // also shows that the unknown records at the end add no batch.
  ASSERT_EQ(0, ReadForm(seed, check));
  ASSERT_EQ(2u, check.size());
  check.clear();

  const std::set<int> readerCodes = {1102, 10001, 1107, 1200, 10006, 10008, 10042, 10043, 10044};
  // The last three are not in the 0x8000 range of the others; 0x000B is 11, the attribute Seed
  // sets on both batches.
  const unsigned short ids[] = {0x8000, 0x8001, 0x8002, 0x8005, 0x8006, 0x8007, 0x8020,
                                0x8040, 0x8050, 0x8123, 0x8200, 0x8300, 0x8400, 0x8500,
                                0x8600, 0x8700, 0x0000, 0x000B, 0xFFFF};
  // The large values aim at 32-bit arithmetic on offsets: 0xFFFFFFFA plus 6 wraps to 0, so a
  // bounds check that adds first would pass.
  const unsigned int lengths[] = {0, 1, 3, 7, 0xFF, 0xFFFF, 0x7FFFFFFF, 0xFFFFFFFF, 0xFFFFFFFA};
  std::mt19937 random(20261213);
  // Gives 0 to n - 1, and 0 for n == 0, where the modulo would be undefined.
  auto below = [&random](size_t n) { return n == 0 ? size_t(0) : size_t(random() % n); };
  int read = 0, refused = 0;

  for (int round = 0; round < 6000; ++round) {
    std::vector<unsigned char> bytes(seed.GetData(), seed.GetData() + seed.GetSize());
    const int mutations = 1 + static_cast<int>(below(4));
    for (int m = 0; m < mutations && !bytes.empty(); ++m) {
      const size_t at = below(bytes.size());
      switch (below(6)) {
        case 0:
          bytes[at] = static_cast<unsigned char>(random());
          break;
        case 1:
          // Keeps the first `at` bytes. With at == 0 nothing is left, which ends the mutation
          // loop.
          bytes.resize(at);
          break;
        case 2:
          // Inserts 1 to 8 bytes. The position is computed anew each time because an insert may
          // reallocate and invalidate iterators.
          for (size_t n = 1 + below(8); n > 0; --n)
            bytes.insert(bytes.begin() + static_cast<long>(at), static_cast<unsigned char>(random()));
          break;
        case 3:
          // Removes 1 to 16 bytes, clamped to the end: with 10 bytes and at == 8, at most 2 go.
          bytes.erase(bytes.begin() + static_cast<long>(at),
                      bytes.begin() + static_cast<long>(std::min(bytes.size(), at + 1 + below(16))));
          break;
        case 4:
          if (at + 2 <= bytes.size()) {
            const unsigned short id = ids[below(std::size(ids))];
            // Low byte first, so 0x8123 becomes 0x23, 0x81.
            bytes[at] = static_cast<unsigned char>(id);
            bytes[at + 1] = static_cast<unsigned char>(id >> 8);
          }
          break;
        default:
          if (at + 4 <= bytes.size()) {
            const unsigned int length = lengths[below(std::size(lengths))];
            for (int k = 0; k < 4; ++k) bytes[at + k] = static_cast<unsigned char>(length >> (8 * k));
          }
          break;
      }
    }
    CBinaryBuffer form;
    if (!bytes.empty()) form.Append(bytes.data(), static_cast<unsigned int>(bytes.size()));

    std::vector<std::unique_ptr<ImplBatch>> batches;
    const int code = ReadForm(form, batches);
    if (code != 0) {
      ++refused;
      // Not fatal, so one run reports all rounds with an unexpected code.
      EXPECT_TRUE(readerCodes.count(code)) << "round " << round << " code " << code;
      continue;
    }
    ++read;
    Exercise(batches);
    // The version follows the two-byte id at the start of the form. Indexing here relies on
    // ReadForm having refused anything shorter than four bytes.
    const VexaVersion version(bytes[2], bytes[3]);
    CBinaryBuffer first;
    const int written = WriteForm(batches, version, first);
    if (written != 0) {
      // Values that read but have no binary form: integers of odd widths, unknown types.
      EXPECT_TRUE(written == 10024 || written == 10025) << "round " << round << " code " << written;
      continue;
    }
    // What was written reads back into the same tree, which writes the same bytes again.
    std::vector<std::unique_ptr<ImplBatch>> second;
    // The mutated bytes are not compared with what was written; only the writer's own output has
    // to be stable.
    ASSERT_EQ(0, ReadForm(first, second)) << "round " << round;
    ASSERT_EQ(batches.size(), second.size()) << "round " << round;
    for (size_t i = 0; i < batches.size(); ++i)
      EXPECT_EQ(batches[i]->ToString(0, 63), second[i]->ToString(0, 63)) << "round " << round;
    CBinaryBuffer secondForm;
    ASSERT_EQ(0, WriteForm(second, version, secondForm)) << "round " << round;
    EXPECT_TRUE(first == secondForm) << "round " << round;
  }
  // The mutations must reach both outcomes often, or the test proves little.
  EXPECT_GT(read, 500);
  EXPECT_GT(refused, 500);
}

}  // namespace
}  // namespace vexatest
