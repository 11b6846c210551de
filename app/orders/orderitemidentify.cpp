/*
 * Turns the free-text identification of an order item into a digest key, a display line and an
 * equality answer. Each kind with fields hands its own list of them to shared helpers, which skip
 * empty texts, so the kinds differ only in prefix, field names, order and punctuation. Comparison
 * works on the fields themselves rather than on the digest, and treats an empty pointer as the
 * shared None object.
 */
#include "orders/orderitemidentify.h"

#include <initializer_list>
#include <utility>

#include "core/base64.h"
#include "core/md5.h"

namespace {

struct KeyField {
  const char* name;
  // A reference, so the text must outlive the call that takes the list; the callers pass their own
  // members.
  const CString& text;
};

bool AnyText(std::initializer_list<const CString*> texts) {
  for (const CString* t : texts)
    if (!t->IsEmpty()) return true;
  return false;
}

// The hashed prefix carries its terminating zero byte, so that no prefix is the start of another.
CString DigestKey(const char* prefix, std::initializer_list<KeyField> fields) {
  // Prefix, field names and field order all feed the digest, so changing any of them changes the
  // keys of existing identifications.
  CMD5 md5;
  md5.Update(prefix, std::char_traits<char>::length(prefix) + 1);
  for (const KeyField& f : fields) {
    // An empty field leaves out its name too, so it adds nothing to the digest.
    if (f.text.IsEmpty()) continue;
    md5.Update(f.name, std::char_traits<char>::length(f.name));
    md5.Update(":", 1);
    for (char16_t c : f.text.View()) {
      // Low byte first whatever the machine's byte order: "A" (0x0041) goes in as 41 00.
      const BYTE unit[2] = {BYTE(c & 0xFF), BYTE(c >> 8)};
      md5.Update(unit, 2);
    }
  }
  uint8_t digest[16];
  md5.Final(digest);
  // 16 bytes are 128 bits; at 6 bits a character that takes 22 characters.
  return CString(Base64UrlEncode16(digest));
}

struct DisplayField {
  const char16_t* before;
  const CString& text;
  const char16_t* after;
};

// The texts go in unchanged: no placeholder in them is interpreted.
CString Display(std::initializer_list<DisplayField> fields) {
  // For a folder with Name "Team", ID "7" and Extra "x", the result grows from "Team," to "Team,
  // (7)" to "Team, (7) {x}"; the empty Folder leaves neither brackets nor a second space.
  CString result;
  for (const DisplayField& f : fields) {
    if (f.text.IsEmpty()) continue;
    if (!result.IsEmpty()) result.AppendChar(u' ');
    result += f.before;
    result += f.text;
    result += f.after;
  }
  return result;
}

}  // namespace

std::unique_ptr<COrderItemIdentifiyObject> COrderItemIdentifiyNone::Clone() const {
  return std::make_unique<COrderItemIdentifiyNone>();
}

const COrderItemIdentifiyNone& COrderItemIdentifiyNone::Shared() {
  static const COrderItemIdentifiyNone none;
  return none;
}

bool COrderItemIdentifiyFolder::HasData() const { return AnyText({&Name, &ID, &Folder, &Extra}); }

CString COrderItemIdentifiyFolder::IdentityKey() const {
  // Without this check, every folder identification without data would get the digest of the bare
  // prefix as its key.
  if (!HasData()) return CString();
  // The extra text goes before the folder text here, unlike the other kinds.
  return DigestKey("orderitem-folder/", {{"name", Name}, {"id", ID}, {"extra", Extra}, {"folder", Folder}});
}

CString COrderItemIdentifiyFolder::DisplayText() const {
  return Display({{u"", Name, u","}, {u"(", ID, u")"}, {u"[", Folder, u"]"}, {u"{", Extra, u"}"}});
}

std::unique_ptr<COrderItemIdentifiyObject> COrderItemIdentifiyFolder::Clone() const {
  return std::make_unique<COrderItemIdentifiyFolder>(*this);
}

bool COrderItemIdentifiySubject::HasData() const {
  return AnyText({&Lastname, &Firstname, &ID, &Folder, &Extra});
}

CString COrderItemIdentifiySubject::IdentityKey() const {
  if (!HasData()) return CString();
  return DigestKey(
      "orderitem-subject/",
      {{"lastname", Lastname}, {"firstname", Firstname}, {"id", ID}, {"folder", Folder}, {"extra", Extra}});
}

CString COrderItemIdentifiySubject::DisplayText() const {
  return Display({{u"", Lastname, u","},
                  {u"", Firstname, u""},
                  {u"(", ID, u")"},
                  {u"[", Folder, u"]"},
                  {u"{", Extra, u"}"}});
}

std::unique_ptr<COrderItemIdentifiyObject> COrderItemIdentifiySubject::Clone() const {
  return std::make_unique<COrderItemIdentifiySubject>(*this);
}

bool COrderItemIdentifiyFamily::HasData() const { return AnyText({&Name, &Members, &ID, &Folder, &Extra}); }

CString COrderItemIdentifiyFamily::IdentityKey() const {
  if (!HasData()) return CString();
  return DigestKey("orderitem-family/",
                   {{"name", Name}, {"members", Members}, {"id", ID}, {"folder", Folder}, {"extra", Extra}});
}

CString COrderItemIdentifiyFamily::DisplayText() const {
  return Display(
      {{u"", Name, u""}, {u"- ", Members, u""}, {u"(", ID, u")"}, {u"[", Folder, u"]"}, {u"{", Extra, u"}"}});
}

std::unique_ptr<COrderItemIdentifiyObject> COrderItemIdentifiyFamily::Clone() const {
  return std::make_unique<COrderItemIdentifiyFamily>(*this);
}

namespace {

// Returns whether either object is a T, which settles the comparison; only then is the answer
// written to same.
template <class T>
bool SameFields(const COrderItemIdentifiyObject& x, const COrderItemIdentifiyObject& y, bool& same) {
  const auto* a = dynamic_cast<const T*>(&x);
  const auto* b = dynamic_cast<const T*>(&y);
  if (!a && !b) return false;
  same = a && b && a->Fields() == b->Fields();
  return true;
}

}  // namespace

bool SameIdentification(const COrderItemIdentifiyPtr& a, const COrderItemIdentifiyPtr& b) {
  const COrderItemIdentifiyObject& x = IdentificationOf(a);
  const COrderItemIdentifiyObject& y = IdentificationOf(b);
  // Covers two empty pointers as well, since both resolve to the one shared None object.
  if (&x == &y) return true;
  if (x.Kind() != y.Kind()) return false;
  bool same = true;
  if (SameFields<COrderItemIdentifiySubject>(x, y, same) ||
      SameFields<COrderItemIdentifiyFamily>(x, y, same) || SameFields<COrderItemIdentifiyFolder>(x, y, same))
    return same;
  // Equal kinds without fields to compare, such as an empty pointer and a separately made None
  // object.
  return true;
}
