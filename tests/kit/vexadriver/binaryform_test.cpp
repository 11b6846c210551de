// The binary batch form: byte layout, unknown records carried through, damaged input.
#include <gtest/gtest.h>

#include <string>

#include "recordfixture.h"
#include "trelby/binarybuffer.h"

namespace vexatest {
namespace {

// Pins down the binary batch form by building record trees or raw byte lists, passing them through
// the store and read calls, and comparing bytes, sizes, values or return codes. Multi-byte numbers
// are little-endian: sections carry a two-byte id and a four-byte length, blocks a two-byte id and
// a two-byte length, attributes a two-byte id, a type byte and a two-byte size before the value.
// Round trips go from tree to WriteForm to ReadForm and back to WriteForm, so a change to reader
// or writer alone shows up as a difference. The raw-buffer calls share a position that the caller
// sets to zero and a successful read moves forward.
class BinaryForm : public RecordTest {};

TEST_F(BinaryForm, BatchWithOneBatchNumberIsByteExact) {
  auto batch = NewBatch();
  Set(batch.get(), 11, "12");
  CBinaryBuffer form;
  // RawStore emits the batch section alone, so the four-byte version header has to be in the
  // buffer first.
  AppendVersionHeader(form, v42);
  ASSERT_EQ(0, batch->RawStore(form));
  // The section length counts what follows its own six-byte header: 4 bytes of block header, 7 of
  // attribute and 6 of empty event section make 17. The attribute's 7 are a five-byte header plus
  // the two characters.
  EXPECT_EQ((std::vector<int>{0x00, 0x80, 0x04, 0x02,                    // version header 4.2
                              0x00, 0x82, 0x11, 0x00, 0x00, 0x00,        // batch section, 17 bytes
                              0x20, 0x80, 0x07, 0x00,                    // batch attribute block
                              0x0B, 0x00, 0x03, 0x02, 0x00, 0x31, 0x32,  // 11 = "12"
                              0x00, 0x86, 0x00, 0x00, 0x00, 0x00}),      // empty event section
            ToVector(form));
  // GetBinarySize includes the section header but not the version header: 6 + 17 = 23.
  EXPECT_EQ(23u, batch->GetBinarySize());
}

TEST_F(BinaryForm, OrderWritesItsEventSectionOnlyWhenItHasEvents) {
  auto batch = NewBatch();
  ImplRecord* order = Rec(Create(batch.get(), OrderSection));
  CBinaryBuffer without;
  ASSERT_EQ(0, order->RawStore(without));
  // The length of 4 covers just the empty attribute block. Unlike a batch, which writes its event
  // section even when empty, an order leaves it out.
  EXPECT_EQ((std::vector<int>{0x00, 0x84, 0x04, 0x00, 0x00, 0x00, 0x40, 0x80, 0x00, 0x00}),
            ToVector(without));

  ImplRecord* event = Rec(Create(order, OrderEventRecord));
  Set(event, kSequence, 1u);
  CBinaryBuffer with;
  ASSERT_EQ(0, order->RawStore(with));
  // Lengths nest: the event is a 4-byte block header plus a 7-byte attribute, 11 in total, and the
  // order holds 4 + 6 + 11 = 21, or 0x15. The sequence number 1 is stored as a two-byte integer.
  EXPECT_EQ((std::vector<int>{0x00, 0x84, 0x15, 0x00, 0x00, 0x00, 0x40, 0x80, 0x00, 0x00,  //
                              0x00, 0x87, 0x0B, 0x00, 0x00, 0x00,                          // events, 11 bytes
                              0x07, 0x80, 0x07, 0x00, 0xD9, 0x00, 0x01, 0x02, 0x00, 0x01, 0x00}),
            ToVector(with));
  EXPECT_EQ(with.GetSize(), order->GetBinarySize());
}

// A batch with every kind of record, written, read and written again.
TEST_F(BinaryForm, FullTreeReadsBackToTheSameBytes) {
  auto batch = NewBatch();
  Set(batch.get(), 11, "4711");
  Set(Rec(Create(batch.get(), BatchEventRecord)), kSequence, 1u);
  Set(Rec(Create(batch.get(), BatchWorkRecord)), kWorkNumber, 3u);
  for (unsigned int o = 1; o <= 2; ++o) {
    ImplRecord* order = Rec(Create(batch.get(), OrderSection));
    Set(order, kSequence, o);
    // Non-ASCII UTF-16 text here and the negative correction below put character conversion and
    // sign through the round trip too.
    Set(order, kComment, u"Grüße");
    Set(Rec(Create(order, OrderEventRecord)), kSequence, 1u);
    Set(Rec(Create(order, OrderWorkRecord)), kWorkNumber, 3u);
    ImplRecord* frame = Rec(Create(order, FrameSection));
    Set(frame, kImageID, "VRK://4711-1-1.jpg");
    Set(frame, kCorrection, -3);
    ImplRecord* job = Rec(Create(frame, FrameWorkRecord));
    Set(job, kWorkNumber, 3u);
    Set(job, kCompletion, true);
  }
  std::vector<std::unique_ptr<ImplBatch>> written;
  // The vector takes ownership, leaving batch null, so later checks must go through written[0].
  written.push_back(std::move(batch));
  CBinaryBuffer first;
  ASSERT_EQ(0, WriteForm(written, v42, first));
  // The four bytes taken off are the version header, which GetBinarySize does not count.
  EXPECT_EQ(first.GetSize() - 4, written[0]->GetBinarySize());

  std::vector<std::unique_ptr<ImplBatch>> read;
  ASSERT_EQ(0, ReadForm(first, read));
  ASSERT_EQ(1u, read.size());
  CBinaryBuffer second;
  ASSERT_EQ(0, WriteForm(read, v42, second));
  EXPECT_EQ(ToVector(first), ToVector(second));
  // Equal bytes could still hide a record attached to another parent on reading, so the printed
  // trees are compared as well.
  EXPECT_EQ(written[0]->ToString(0, 63), read[0]->ToString(0, 63));
  std::vector<_HVEXA*> all;
  read[0]->GetChildList(static_cast<VexaRecordID_t>(0), all, nullptr);
  // Record id 0 selects records of any kind, at every depth. The count is the batch itself, its
  // event and work record, and two orders with five records apiece (order, event, work, frame,
  // job): 1 + 2 + 10 = 13.
  EXPECT_EQ(13u, all.size());
  // Records made by the reader must be registered as handles under the engine key, just like those
  // made through Create.
  for (_HVEXA* handle : all) EXPECT_TRUE(hmLookup(EngineKey(), handle));
}

TEST_F(BinaryForm, SectionLengthsAreIgnoredByTheReaders) {
  // Two section lengths are false, 0xEEEE for the batch and 0x99 for the empty event section.
  // Structure must therefore come from the record ids, not from skipping by length.
  CBinaryBuffer form = Bytes({0x00, 0x80, 0x04, 0x02, 0x00, 0x82, 0xEE, 0xEE, 0x00, 0x00,  // wrong length
                              0x20, 0x80, 0x07, 0x00, 0x0B, 0x00, 0x03, 0x02, 0x00, 0x31,
                              0x32, 0x00, 0x86, 0x99, 0x00, 0x00, 0x00});
  std::vector<std::unique_ptr<ImplBatch>> batches;
  ASSERT_EQ(0, ReadForm(form, batches));
  ASSERT_EQ(1u, batches.size());
  std::string number;
  EXPECT_EQ(0, batches[0]->GetAtty(11, number));
  EXPECT_EQ("12", number);
}

TEST_F(BinaryForm, AttributeBlockBeyond65535BytesReadsBack) {
  auto batch = NewBatch();
  // Three hundred attributes of 5 + 255 bytes come to 78000, more than the block's two-byte length
  // field can express. The reader has to find the end of the list without that field.
  for (int id = 1; id <= 300; ++id) {
    // The id is split low byte first: 300 is 0x012C and becomes 0x2C, 0x01. The size bytes 0xFF,
    // 0x00 give 255.
    CBinaryBuffer raw = Bytes({id & 0xFF, id >> 8, VAT_Binary, 0xFF, 0x00});
    // The cast wraps modulo 256, so the values differ from one attribute to the next and a mix-up
    // between them would change the bytes.
    for (int i = 0; i < 255; ++i) raw.Append(static_cast<unsigned char>(id + i));
    unsigned int position = 0;
    ASSERT_EQ(0, batch->RawSetAtty(raw, position));
  }
  std::vector<std::unique_ptr<ImplBatch>> written;
  written.push_back(std::move(batch));
  CBinaryBuffer form;
  ASSERT_EQ(0, WriteForm(written, v42, form));
  std::vector<std::unique_ptr<ImplBatch>> read;
  ASSERT_EQ(0, ReadForm(form, read));
  ASSERT_EQ(1u, read.size());
  EXPECT_EQ(300u, read[0]->GetAttyList().size());
  CBinaryBuffer again;
  ASSERT_EQ(0, WriteForm(read, v42, again));
  EXPECT_TRUE(form == again);
}

// Records of kinds the library has no class for travel through a read and a write unchanged,
// each written where the reader takes it back into the same record.
TEST_F(BinaryForm, UnknownRecordsAreCarriedThrough) {
  // An id of 0x8123 is carried with a two-byte length and 0x8300 below with a four-byte one. For
  // records without a class, the length is what tells the reader how many bytes to keep.
  const std::vector<int> block8123 = {0x23, 0x81, 0x03, 0x00, 0xA1, 0xA2, 0xA3};
  const std::vector<int> section8300 = {0x00, 0x83, 0x02, 0x00, 0x00, 0x00, 0xB1, 0xB2};
  const std::vector<int> film8001 = {0x01, 0x80, 0x00, 0x00};
  CBinaryBuffer form =
      Bytes({0x00, 0x80, 0x04, 0x02, 0x00, 0x82, 0x00, 0x00, 0x00, 0x00, 0x20, 0x80, 0x00, 0x00});
  for (int b : block8123) form.Append(static_cast<unsigned char>(b));
  for (int b : section8300) form.Append(static_cast<unsigned char>(b));
  // An order with one frame, then a record after the frame.
  for (int b : {0x00, 0x84, 0, 0, 0, 0, 0x40, 0x80, 0, 0, 0x00, 0x85, 0, 0, 0, 0, 0x50, 0x80, 0, 0})
    form.Append(static_cast<unsigned char>(b));
  for (int b : film8001) form.Append(static_cast<unsigned char>(b));

  std::vector<std::unique_ptr<ImplBatch>> batches;
  ASSERT_EQ(0, ReadForm(form, batches));
  ASSERT_EQ(1u, batches.size());
  CBinaryBuffer written;
  // The output is not expected to equal the input: the input has zero section lengths and no event
  // section, while the writer fills in real lengths and adds the empty event section.
  ASSERT_EQ(0, WriteForm(batches, v42, written));
  // The batch's records follow its events and precede its orders; the one read after the frame
  // belongs to the frame and stays in it.
  EXPECT_EQ((std::vector<int>{
                0x00, 0x80, 0x04, 0x02, 0x00, 0x82, 0x31, 0x00, 0x00, 0x00, 0x20, 0x80, 0x00, 0x00,  //
                0x00, 0x86, 0x00, 0x00, 0x00, 0x00,                                                  // events
                0x23, 0x81, 0x03, 0x00, 0xA1, 0xA2, 0xA3,                                            // 8123
                0x00, 0x83, 0x02, 0x00, 0x00, 0x00, 0xB1, 0xB2,                                      // 8300
                0x00, 0x84, 0x12, 0x00, 0x00, 0x00, 0x40, 0x80, 0x00, 0x00,                          // order
                0x00, 0x85, 0x08, 0x00, 0x00, 0x00, 0x50, 0x80, 0x00, 0x00, 0x01, 0x80, 0x00, 0x00}),
            ToVector(written));
  // The batch holds 4 (attribute block) + 6 (events) + 7 + 8 (unknown records) + 24 (order) = 49,
  // or 0x31. With its own header that is 55, so carried records count towards the size.
  EXPECT_EQ(written.GetSize() - 4, batches[0]->GetBinarySize());

  std::vector<std::unique_ptr<ImplBatch>> again;
  ASSERT_EQ(0, ReadForm(written, again));
  CBinaryBuffer rewritten;
  ASSERT_EQ(0, WriteForm(again, v42, rewritten));
  EXPECT_EQ(ToVector(written), ToVector(rewritten));
}

// A saved batch reads back as the tree it was written from: unknown records that carry the id of
// a record kind one level down stay with the record that read them.
TEST_F(BinaryForm, UnknownRecordsKeepTheirLevelOverWriteAndRead) {
  // The head ends with an empty attribute block, so the part after it is met while the batch is
  // the innermost open record. In the same way, a part after the order's block is met by the
  // order.
  const std::vector<int> head = {0x00, 0x80, 0x04, 0x02, 0x00, 0x82, 0, 0, 0, 0, 0x20, 0x80, 0, 0};
  const std::vector<int> order = {0x00, 0x84, 0, 0, 0, 0, 0x40, 0x80, 0, 0};
  const std::vector<int> frame = {0x00, 0x85, 0, 0, 0, 0, 0x50, 0x80, 0, 0};
  struct Case {
    const char* what;
    // Parts are joined in sequence to make one form. Their order decides which record is open when
    // the out-of-place id arrives, and so which record must keep it.
    std::vector<std::vector<int>> parts;
  } cases[] = {
      // Written after the frame, the frame would read the block as its attributes: 1107.
      {"order holds a frame-attribute block that is no attribute list",
       {head, order, {0x50, 0x80, 0x03, 0x00, 0x01, 0x00, 0x07}, frame}},
      {"order holds a frame work record id", {head, order, {0x05, 0x80, 0x00, 0x00}, frame}},
      {"batch holds an order work record id", {head, {0x04, 0x80, 0x00, 0x00}, order, frame}},
      {"batch holds a frame section", {head, {0x00, 0x85, 0x01, 0, 0, 0, 0xEE}, order}},
      {"batch holds an order event section", {head, {0x00, 0x87, 0x00, 0, 0, 0}, order, frame}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CBinaryBuffer form;
    for (const auto& part : c.parts)
      for (int b : part) form.Append(static_cast<unsigned char>(b));
    std::vector<std::unique_ptr<ImplBatch>> first;
    ASSERT_EQ(0, ReadForm(form, first));
    CBinaryBuffer written;
    ASSERT_EQ(0, WriteForm(first, v42, written));
    std::vector<std::unique_ptr<ImplBatch>> second;
    ASSERT_EQ(0, ReadForm(written, second));
    ASSERT_EQ(first.size(), second.size());
    EXPECT_EQ(first[0]->ToString(0, 63), second[0]->ToString(0, 63));
    EXPECT_EQ(first[0]->GetBinarySize(), second[0]->GetBinarySize());
    // The comparison is with the first written form, not the handmade input, whose zero lengths
    // and absent event section the first write has already replaced.
    CBinaryBuffer rewritten;
    ASSERT_EQ(0, WriteForm(second, v42, rewritten));
    EXPECT_EQ(ToVector(written), ToVector(rewritten));
  }
}

TEST_F(BinaryForm, BatchSectionInTheMiddleStartsTheNextBatch) {
  auto first = NewBatch();
  Set(first.get(), 11, "1");
  // The first batch ends inside a frame, so the next batch section arrives three levels deep and
  // the reader must close frame, order and batch before starting anew.
  Set(Rec(Create(Rec(Create(first.get(), OrderSection)), FrameSection)), kSequence, 1u);
  auto second = NewBatch();
  Set(second.get(), 11, "2");
  std::vector<std::unique_ptr<ImplBatch>> written;
  written.push_back(std::move(first));
  written.push_back(std::move(second));
  CBinaryBuffer form;
  ASSERT_EQ(0, WriteForm(written, v42, form));

  std::vector<std::unique_ptr<ImplBatch>> read;
  ASSERT_EQ(0, ReadForm(form, read));
  ASSERT_EQ(2u, read.size());
  std::string number;
  read[1]->GetAtty(11, number);
  EXPECT_EQ("2", number);
  std::vector<_HVEXA*> frames;
  read[0]->GetChildList(FrameSection, frames, nullptr);
  EXPECT_EQ(1u, frames.size());
  // The vector still holds the first batch's frame here; expecting it empty also requires
  // GetChildList to replace the contents rather than append.
  read[1]->GetChildList(FrameSection, frames, nullptr);
  EXPECT_TRUE(frames.empty());
}

// Damaged input is refused with the reader's code and leaves no half-read record behind.
TEST_F(BinaryForm, DamagedInputGivesItsCode) {
  // The head stops right after the batch section header, so a case's bytes begin where the
  // attribute block would stand.
  const std::vector<int> head = {0x00, 0x80, 0x04, 0x02, 0x00, 0x82, 0x00, 0x00, 0x00, 0x00};
  struct Case {
    const char* what;
    // Attribute blocks here give length 0 although attributes follow; the reader goes on to them
    // regardless. Size 0x64 announces 100 bytes where two are present.
    std::vector<int> rest;
    // Running out of bytes inside a known record gives 1107, a size that does not suit the type
    // 10006, and an id that cannot start a record, or an unknown record cut short, 10008. Three
    // leftover bytes starting with id 0x30 are a cut attribute header (1107), but with id 0 they
    // give 10008, so id 0 is not taken as an attribute.
    int code;
  } cases[] = {
      {"version header where a record should begin", {0x00, 0x80, 0x04, 0x02}, 10008},
      {"record id without bit 15", {0x20, 0x80, 0x00, 0x00, 0x00, 0x00, 0x01}, 10008},
      {"unknown record cut short", {0x23, 0x81, 0x09, 0x00, 0x01}, 10008},
      {"value shorter than its size", {0x20, 0x80, 0, 0, 0x30, 0x00, 0x04, 0x64, 0x00, 'a', 'b'}, 1107},
      {"attribute header cut", {0x20, 0x80, 0, 0, 0x30, 0x00, 0x04}, 1107},
      {"record id cut", {0x20}, 1107},
      {"event section header cut", {0x00, 0x86, 0x00}, 1107},
      {"inline integer of size 3", {0x20, 0x80, 0, 0, 0x01, 0x00, 0x01, 0x03, 0x00, 1, 2, 3}, 10006},
      {"Boolean of size 2", {0x20, 0x80, 0, 0, 0x01, 0x00, 0x05, 0x02, 0x00, 1, 0}, 10006},
      {"order section header cut", {0x00, 0x84, 0x00, 0x00}, 1107},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CBinaryBuffer form;
    for (int b : head) form.Append(static_cast<unsigned char>(b));
    for (int b : c.rest) form.Append(static_cast<unsigned char>(b));
    std::vector<std::unique_ptr<ImplBatch>> batches;
    EXPECT_EQ(c.code, ReadForm(form, batches));
  }
}

TEST_F(BinaryForm, ReaderRefusesAForeignHeaderAndStepsBack) {
  CBinaryBuffer frameHeader = Bytes({0x00, 0x85, 0x00, 0x00, 0x00, 0x00});
  auto batch = NewBatch();
  unsigned int position = 0;
  EXPECT_EQ(10042, batch->RawCreate(frameHeader, position));
  // A refused header must leave the position where it was, so that the caller can offer the same
  // bytes to another reader. The calls below reuse this variable and depend on it still being 0.
  EXPECT_EQ(0u, position);
  ImplRecord* order = Rec(Create(batch.get(), OrderSection));
  _HVEXA* frame = nullptr;
  EXPECT_EQ(10043, static_cast<ImplOrder*>(order)->RawCreate(Bytes({0x00, 0x82, 0, 0, 0, 0}), position));
  EXPECT_EQ(0u, position);
  ASSERT_EQ(0, order->CreateRecord(FrameSection, frame));
  EXPECT_EQ(10044, Rec(frame)->RawCreate(Bytes({0x00, 0x84, 0, 0, 0, 0}), position));
  EXPECT_EQ(0u, position);
}

TEST_F(BinaryForm, StringWithEmbeddedNulIsCutAtTheNul) {
  auto batch = NewBatch();
  CBinaryBuffer raw = Bytes({0x30, 0x00, 0x04, 0x04, 0x00, 'a', 'b', 0x00, 'c'});
  unsigned int position = 0;
  ASSERT_EQ(0, batch->RawSetAtty(raw, position));
  // All nine bytes are consumed, a five-byte header plus the declared four, even though the text
  // kept is shorter. Stopping at the NUL would make the next attribute start in the wrong place.
  EXPECT_EQ(9u, position);
  std::string text;
  ASSERT_EQ(0, batch->GetAtty(0x30, text));
  EXPECT_EQ("ab", text);
  CBinaryBuffer out;
  ASSERT_EQ(0, batch->RawGetAtty(0x30, out));
  // The size is written from the stored text, so it is now 2 and the attribute shrinks from nine
  // bytes to seven.
  EXPECT_EQ((std::vector<int>{0x30, 0x00, 0x04, 0x02, 0x00, 'a', 'b'}), ToVector(out));
}

TEST_F(BinaryForm, TruncatedValueLeavesNoAttributeBehind) {
  auto batch = NewBatch();
  CBinaryBuffer raw = Bytes({0x30, 0x00, 0x08, 0x64, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  unsigned int position = 0;
  // The size announces 100 bytes and ten follow. The attribute is refused whole instead of being
  // stored with what is there.
  EXPECT_EQ(1107, batch->RawSetAtty(raw, position));
  EXPECT_TRUE(batch->GetAttyList().empty());

  // The same inside a batch read from a form: the whole read fails.
  CBinaryBuffer block =
      Bytes({0x20, 0x80, 0, 0, 0x31, 0x00, 0x01, 0x01, 0x00, 5, 0x30, 0x00, 0x08, 0x64, 0x00, 1});
  CBinaryBuffer form = Bytes({0x00, 0x80, 0x04, 0x02, 0x00, 0x82, 0, 0, 0, 0});
  form.Append(block);
  std::vector<std::unique_ptr<ImplBatch>> batches;
  // The complete attribute 0x31 ahead of the cut one does not rescue the read; the code from the
  // attribute level comes back through ReadForm unchanged.
  EXPECT_EQ(1107, ReadForm(form, batches));
}

TEST_F(BinaryForm, BooleanByteReadsAsOne) {
  auto batch = NewBatch();
  unsigned int position = 0;
  ASSERT_EQ(0, batch->RawSetAtty(Bytes({0xE1, 0x00, 0x05, 0x01, 0x00, 0x07}), position));
  bool on = false;
  int value = 0;
  // Any nonzero byte counts as true and is normalised: the 7 from the buffer comes back as 1 when
  // fetched as an integer.
  EXPECT_EQ(0, batch->GetAtty(kRemoved, on));
  EXPECT_EQ(0, batch->GetAtty(kRemoved, value));
  EXPECT_TRUE(on);
  EXPECT_EQ(1, value);
}

TEST_F(BinaryForm, AttributesThatCannotBeWrittenGiveTheirCode) {
  auto batch = NewBatch();
  unsigned int position = 0;
  // An 8-byte Cardinal reads into a buffer but has no binary form; an unknown type neither.
  ASSERT_EQ(0, batch->RawSetAtty(Bytes({0x01, 0x00, 0x01, 0x08, 0x00, 1, 2, 3, 4, 5, 6, 7, 8}), position));
  CBinaryBuffer out;
  EXPECT_EQ(10024, batch->RawStore(out));
  // A fresh batch is needed because the first one already fails on its 8-byte integer, which would
  // hide the code for the unknown type.
  auto other = NewBatch();
  // The earlier read moved the position past its 13 bytes; the new buffer has to be read from its
  // start.
  position = 0;
  ASSERT_EQ(0, other->RawSetAtty(Bytes({0x01, 0x00, 0x0C, 0x01, 0x00, 1}), position));
  CBinaryBuffer out2;
  EXPECT_EQ(10025, other->RawStore(out2));
}

}  // namespace
}  // namespace vexatest
