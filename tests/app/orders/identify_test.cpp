/*
 * Checks how the identification attached to an order item behaves for its four kinds: subject,
 * family, folder and none. Objects are built directly from texts, or read from bytes through
 * ReadOrderItemIdentification, and then judged by their kind, identity key and display text. A
 * null pointer and the none kind stand for the same state throughout, and IdentificationOf turns
 * either into an object that can be queried. The tests share no state, so they can run in any
 * order.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/archive.h"
#include "fixturebytes.h"
#include "orders/order.h"
#include "orders/orderitemidentify.h"

namespace {

using Subject = COrderItemIdentifiySubject;
using Family = COrderItemIdentifiyFamily;
using Folder = COrderItemIdentifiyFolder;

TEST(OrderItemIdentify, EmptyFieldsHaveNoData) {
  const std::vector<std::shared_ptr<COrderItemIdentifiyObject>> empties = {
      std::make_shared<Subject>(u"", u"", u"", u"", u""), std::make_shared<Family>(u"", u"", u"", u"", u""),
      std::make_shared<Folder>(u"", u"", u"", u""), std::make_shared<COrderItemIdentifiyNone>()};
  // These kind numbers are also the ones in the stored form, so changing one would change how
  // existing bytes are read.
  const int kinds[] = {2, 4, 1, 0};
  for (size_t i = 0; i < empties.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(empties[i]->Kind(), kinds[i]);
    EXPECT_FALSE(empties[i]->HasData());
    EXPECT_EQ(empties[i]->IdentityKey(), CString());
    EXPECT_EQ(empties[i]->DisplayText(), CString());
    EXPECT_EQ(empties[i]->Clone()->Kind(), kinds[i]);
  }
  // Both sides must be the same object, not merely equal ones: a null pointer is answered with the
  // one shared none instance, so callers get a reference without allocating.
  EXPECT_EQ(&COrderItemIdentifiyNone::Shared(), &IdentificationOf(nullptr));
}

// Digests computed independently: MD5 of the prefix, its zero byte and "name:" plus UTF-16LE
// text per non-empty field, in URL-safe base64 without padding.
TEST(OrderItemIdentify, IdentityKeys) {
  const struct {
    std::shared_ptr<COrderItemIdentifiyObject> id;
    const char16_t* key;
  } cases[] = {
      {std::make_shared<Subject>(u"Smith", u"John", u"", u"", u""), u"COBw9j8YNCcVy0x-dJQKYA"},
      {std::make_shared<Subject>(u"Sm\u00e9th", u"", u"", u"", u""), u"YcrqDnT4GA63cMMYvoYvKw"},
      {std::make_shared<Family>(u"Smith", u"John and Mary", u"", u"", u""), u"Eby6cLujfJaVxC9b-YafXA"},
      // A folder's extra text is hashed before its folder text.
      {std::make_shared<Folder>(u"N", u"", u"5B", u"x"), u"96jo0A2EXGLJODgQh28cTQ"},
  };
  // The clone is hashed as well, so a text lost or swapped while copying shows up as a different
  // digest.
  for (const auto& c : cases) {
    EXPECT_EQ(c.id->IdentityKey(), CString(c.key));
    EXPECT_EQ(c.id->Clone()->IdentityKey(), CString(c.key));
  }
}

TEST(OrderItemIdentify, KeysSeparateFieldsAndKinds) {
  const Subject a(u"Smith", u"", u"", u"", u"");
  EXPECT_EQ(a.IdentityKey(), Subject(u"Smith", u"", u"", u"", u"").IdentityKey());
  // An MD5 digest has 128 bits and base64 carries 6 per character: 128 / 6 = 21.33, which makes 22
  // characters without padding.
  EXPECT_EQ(a.IdentityKey().GetLength(), 22);
  // The same text in another position must give another key. That works because the field name is
  // hashed together with the text.
  EXPECT_NE(a.IdentityKey(), Subject(u"", u"Smith", u"", u"", u"").IdentityKey());
  EXPECT_NE(a.IdentityKey(), Subject(u"", u"", u"", u"", u"Smith").IdentityKey());
  // Subject and family hold identical texts here, so only the prefix of the kind can keep the two
  // keys apart.
  EXPECT_NE(Subject(u"", u"", u"7", u"5B", u"").IdentityKey(),
            Family(u"", u"", u"7", u"5B", u"").IdentityKey());
  EXPECT_NE(Folder(u"", u"", u"5B", u"x").IdentityKey(), Folder(u"", u"", u"x", u"5B").IdentityKey());
}

TEST(OrderItemIdentify, SameIdentification) {
  const COrderItemIdentifiyPtr subject = std::make_shared<Subject>(u"A", u"B", u"", u"", u"");
  EXPECT_TRUE(SameIdentification(nullptr, std::make_shared<COrderItemIdentifiyNone>()));
  EXPECT_TRUE(SameIdentification(subject, std::make_shared<Subject>(u"A", u"B", u"", u"", u"")));
  EXPECT_FALSE(SameIdentification(subject, std::make_shared<Subject>(u"A", u"", u"B", u"", u"")));
  EXPECT_FALSE(SameIdentification(subject, nullptr));
  // The two families differ in the last text alone, which is enough to make them different.
  EXPECT_FALSE(SameIdentification(std::make_shared<Family>(u"A", u"B", u"", u"", u""),
                                  std::make_shared<Family>(u"A", u"B", u"", u"", u"x")));
  EXPECT_TRUE(SameIdentification(std::make_shared<Folder>(u"A", u"", u"", u""),
                                 std::make_shared<Folder>(u"A", u"", u"", u"")));
}

TEST(OrderItemIdentify, DisplayTexts) {
  // An empty text drops out together with its brackets or separator, so no row shows "()" or a
  // leading comma. Family joins its first two texts with " - ", subject with ", ". The row with
  // "50%" and "%1" shows that texts are inserted literally and not expanded as format patterns.
  const struct {
    std::shared_ptr<COrderItemIdentifiyObject> id;
    const char16_t* text;
  } cases[] = {
      {std::make_shared<Subject>(u"Smith", u"John", u"1234", u"5B", u"twin"),
       u"Smith, John (1234) [5B] {twin}"},
      {std::make_shared<Subject>(u"", u"John", u"", u"5B", u""), u"John [5B]"},
      {std::make_shared<Family>(u"Smith", u"John and Mary", u"", u"", u""), u"Smith - John and Mary"},
      {std::make_shared<Subject>(u"", u"", u"1234", u"", u""), u"(1234)"},
      {std::make_shared<Subject>(u"50%", u"%1", u"", u"", u""), u"50%, %1"},
      {std::make_shared<Folder>(u"5B", u"7", u"Room 2", u"late"), u"5B, (7) [Room 2] {late}"},
      {std::make_shared<Family>(u"", u"", u"9", u"", u"x"), u"(9) {x}"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.id->DisplayText(), CString(c.text));
}

// The stored form inside an order item, followed by a marker that belongs to the enclosing record.
TEST(OrderItemIdentify, StoredForm) {
  // Each row starts with the schema word 0x0100, low byte first, then a 16-bit kind, then
  // length-prefixed texts: four for kind 1, five for kinds 2 and 4. Kinds 3 and 0xFFFF read as
  // none and consume no texts.
  const struct {
    std::vector<uint8_t> bytes;
    int kind;
    const char16_t* display;
  } cases[] = {
      {{0x00, 0x01, 0x00, 0x00, 0xEE}, 0, u""},
      {{0x00, 0x01, 0x03, 0x00, 0xEE}, 0, u""},
      {{0x00, 0x01, 0xFF, 0xFF, 0xEE}, 0, u""},
      {{0x00, 0x01, 0x01, 0x00, 1, 'N', 0, 2, '5', 'B', 0, 0xEE}, 1, u"N, [5B]"},
      {{0x00, 0x01, 0x02, 0x00, 1, 'S', 1, 'J', 0, 0, 0, 0xEE}, 2, u"S, J"},
      {{0x00, 0x01, 0x04, 0x00, 1, 'F', 1, 'M', 1, '3', 0, 0, 0xEE}, 4, u"F - M (3)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    ArchiveMemory ar(c.bytes.data(), int(c.bytes.size()));
    COrderItemIdentifiyPtr id;
    ReadOrderItemIdentification(ar, id);
    EXPECT_EQ(IdentificationOf(id).Kind(), c.kind);
    // Kind 0 leaves the pointer null; no none object is created for it.
    EXPECT_EQ(id == nullptr, c.kind == 0);
    EXPECT_EQ(IdentificationOf(id).DisplayText(), CString(c.display));
    BYTE marker = 0;
    ar.ReadByte(marker);
    // Getting the marker here proves the reader stopped exactly at the end of its own bytes.
    EXPECT_EQ(marker, 0xEE);

    // The pointer is null for these rows, so it must not be dereferenced for the writer below.
    if (c.kind == 0) continue;
    ArchiveMemory out(64);
    WriteOrderItemIdentification(out, *id);
    EXPECT_EQ(std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetSize()),
              std::vector<uint8_t>(c.bytes.begin(), c.bytes.end() - 1));
  }

  // The first two bytes give schema 0x0101, which is refused although only the low byte differs
  // from 0x0100.
  const std::vector<uint8_t> bad = {0x01, 0x01, 0x00, 0x00};
  ArchiveMemory badAr(bad.data(), int(bad.size()));
  COrderItemIdentifiyPtr id;
  try {
    ReadOrderItemIdentification(badAr, id);
    ADD_FAILURE();
  } catch (const Archive::BadSchema& e) {
    EXPECT_NE(std::string(e.what()).find("order.cpp("), std::string::npos) << e.what();
  }
  // The data ends after the first of the five texts of kind 2.
  const std::vector<uint8_t> cut = {0x00, 0x01, 0x02, 0x00, 1, 'S'};
  ArchiveMemory cutAr(cut.data(), int(cut.size()));
  EXPECT_THROW(ReadOrderItemIdentification(cutAr, id), Archive::EndOfFile);
}

}  // namespace
