/*
 * Turns pre-ordered packages into stored bytes and back, and keeps them in tables that share their
 * entries until one is edited. Reading goes through a CArchiveCursor down to ReadItem, which
 * parses the options text into maps; writing ends in WriteItem, which formats those maps as text
 * again. A table map can be flattened to one list per object as a table or as bytes, or be
 * compared with a flat form without building it. ReadItem, WriteItem and StoredSpans::Item
 * describe the same item layout and must change together.
 */
#include "orders/preorder.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/archive.h"
#include "core/stringutils.h"
#include "orders/archivecursor.h"

namespace {

CString ReadText(CArchiveCursor& ar) { return ar.ReadText(); }
int32_t ReadLong(CArchiveCursor& ar) { return ar.ReadLong(); }

// The high byte is the major version that the readers test, so 0x0200 is major 2 and 0x0100 is
// major 1. StoredFlatFormMatches compares the whole word instead.
constexpr WORD kItemsSchema = 0x0200;
constexpr WORD kTableSchema = 0x0100;

int ReadMajor(CArchiveCursor& ar) { return ar.ReadSchema() >> 8; }

void PreorderReadMajor1(CArchiveCursor& ar) {
  if (ReadMajor(ar) != 1) throw Archive::BadSchema(__FILE__, __LINE__);
}

bool IsLineSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

// A name read from a stored text may hold any character and must read back as the same name, so
// only the format's own characters become entities; unlike values, nothing is dropped, or two names
// could be written as one.
CString EscapeOptionName(const CString& name) {
  std::u16string out;
  out.reserve(size_t(name.GetLength()));
  for (char16_t c : name.View()) {
    switch (c) {
      case u'&':
        out += u"&amp;";
        break;
      case u'<':
        out += u"&lt;";
        break;
      case u'>':
        out += u"&gt;";
        break;
      case u'"':
        out += u"&quot;";
        break;
      // A raw comma would end the field and a raw equals sign would end the name when
      // ParsePreOrderOptions splits the text, so the name "a,b" is written as "a&comma;b".
      case u',':
        out += u"&comma;";
        break;
      case u'=':
        out += u"&equals;";
        break;
      default:
        out += c;
    }
  }
  return CString(std::move(out));
}

// TakeDelimitedField's fields, taken from a view: a stored text of many fields is split without
// copying its rest once a field.
std::u16string TakeField(std::u16string_view& line, char16_t separator) {
  // A separator at the very end leaves an empty view: "a," gives the field "a", and a caller that
  // loops until the view is empty sees no empty last field.
  if (line.empty()) return {};
  if (line[0] != u'"') {
    const size_t sep = line.find(separator);
    std::u16string field(line.substr(0, sep));
    line = sep == std::u16string_view::npos ? std::u16string_view() : line.substr(sep + 1);
    return field;
  }
  const char16_t closing[2] = {u'"', separator};
  // Looks for a quote followed by the separator, starting after the opening quote. In "a""b",c the
  // pair is at 5, so the quoted part is a""b and the rest of the line is c.
  const size_t close = line.find(std::u16string_view(closing, 2), 1);
  std::u16string_view quoted;
  if (close != std::u16string_view::npos) {
    quoted = line.substr(1, close - 1);
    line = line.substr(close + 2);
  } else {
    // Without a closing pair the field uses up the line and ends at its last quote; if the opening
    // quote is the only one, it takes what follows that quote.
    const size_t last = line.rfind(u'"');
    quoted = last == 0 ? line.substr(1) : line.substr(1, last - 1);
    line = std::u16string_view();
  }
  std::u16string field;
  field.reserve(quoted.size());
  for (size_t i = 0; i < quoted.size(); ++i) {
    field.push_back(quoted[i]);
    // A doubled quote stands for one: the first is kept and the second stepped over, so a""b gives
    // a"b.
    if (quoted[i] == u'"' && i + 1 < quoted.size() && quoted[i + 1] == u'"') ++i;
  }
  return field;
}

// One item in either schema; schema 1 items carry only the package code.
CPreOrderItem ReadItem(CArchiveCursor& ar, int major) {
  CPreOrderItem item;
  item.m_packageCode = ReadText(ar);
  if (major == 2) {
    item.m_secondaryText = ReadText(ar);
    item.m_options = ParsePreOrderOptions(ReadText(ar));
    // The item's copies take 16 bits and are read as signed, so 0xFFFF gives -1. Schema 1 stores
    // no such value, and the item keeps its default of 1.
    SHORT copies;
    ar.ReadWord(copies);
    item.m_copies = copies;
  }
  const int32_t count = ReadLong(ar);
  for (int32_t i = 0; i < count; ++i) {
    CPreOrderContent content;
    content.m_kind = ReadLong(ar);
    content.m_text = ReadText(ar);
    content.m_copies = ReadLong(ar);
    item.m_contents.Append(std::move(content));
  }
  return item;
}

// Counters wrap as 32-bit values instead of overflowing.
int32_t Advance(int32_t& counter) {
  // The sum is made unsigned because signed overflow is undefined in C++; 2147483647 is followed
  // by -2147483648.
  counter = int32_t(uint32_t(counter) + 1u);
  return counter;
}

// The counters hold the last number given out, so from 0 the first id is "1".
int32_t g_preOrderCounter = 0;
int32_t g_orderSetCounter = 0;

CString DecimalText(int32_t value) {
  CString text;
  text.Format(u"%d", value);
  return text;
}

}  // namespace

// Splits at percent signs without heeding quotes, unlike SplitPreOrderContentText. For "A%B%C" and
// n = 1 the first round drops "A%" and the second returns "B".
CString CPreOrderContent::GetField(int n) const {
  if (n == -1) return m_text;
  if (n < 0) return CString();
  std::u16string_view rest = m_text.View();
  while (!rest.empty()) {
    const size_t percent = rest.find(u'%');
    if (n == 0) return CString(rest.substr(0, percent));
    rest = percent == std::u16string_view::npos ? std::u16string_view() : rest.substr(percent + 1);
    --n;
  }
  return CString();
}

CPreOrderItem::CPreOrderItem(const CString& secondaryText, const CString& packageCode,
                             const CString& optionsText, int32_t copies)
    : m_secondaryText(secondaryText),
      m_packageCode(packageCode),
      m_options(ParsePreOrderOptions(optionsText)),
      m_copies(copies) {}

CString CPreOrderItem::GetOptionsText() const { return FormatPreOrderOptions(m_options); }

CString CPreOrderItem::GetKindText(int32_t kind) const {
  const auto tag = m_options.find(PreOrderKindTag(kind));
  if (tag == m_options.end()) return CString();
  // The empty range 0 to -1 gives an empty text for other kinds. Portraits start at 1 because
  // position 0 holds the package code, which is not an option.
  int first = 0, last = -1;
  if (kind == PREORDER_KIND_PORTRAIT) {
    first = 1;
    last = 3;
  } else if (kind == PREORDER_KIND_COMPOSITE || kind == PREORDER_KIND_GROUP) {
    first = 0;
    last = 1;
  }
  CString text;
  int separators = 0;
  for (int index = first; index <= last; ++index) {
    const auto value = tag->second.find(PreOrderKeyName(kind, index));
    if (value == tag->second.end() || value->second.IsEmpty()) continue;
    // Percent signs are brought up to the index only before a value, so gaps keep their place and
    // trailing empty fields add nothing. A portrait with only the pose "2" gives "%%2", from which
    // GetField(2) returns "2".
    for (; separators < index; ++separators) text.AppendChar(u'%');
    text += value->second;
  }
  return text;
}

// Each round reads one tag, finds its closing tag, and splits the content between them at commas.
// A repeated tag adds to the same map, where a later value for a key replaces the earlier one.
CPreOrderOptions ParsePreOrderOptions(const CString& text) {
  CPreOrderOptions options;
  // Walked by position: a long stored text is never shortened or copied segment by segment.
  const std::u16string_view all = text.View();
  size_t from = 0;
  while (from < all.size()) {
    size_t at = from;
    while (at < all.size() && IsLineSpace(all[at])) ++at;
    while (at < all.size() && all[at] == u'<') ++at;
    const size_t close = all.find(u'>', at);
    const std::u16string_view tag =
        all.substr(at, close == std::u16string_view::npos ? std::u16string_view::npos : close - at);
    at = close == std::u16string_view::npos ? all.size() : close;
    while (at < all.size() && all[at] == u'>') ++at;
    // The closing tag "</tag>", found without building it.
    size_t end = at;
    // A "</" followed by another name does not end the segment, so the search goes on one
    // character later. The size test keeps the index of the final ">" inside the text.
    for (;; ++end) {
      end = all.find(u"</", end);
      if (end == std::u16string_view::npos) break;
      if (all.substr(end + 2, tag.size()) == tag && end + 2 + tag.size() < all.size() &&
          all[end + 2 + tag.size()] == u'>')
        break;
    }
    if (end == std::u16string_view::npos) break;
    std::u16string_view content = all.substr(at, end - at);
    // The 3 stands for "</" and ">". In "<portrait>pose=2</portrait>" the content starts at 10 and
    // end is 16, so from becomes 16 + 8 + 3 = 27, the length of the text.
    from = end + tag.size() + 3;
    std::map<CString, CString>* keys = nullptr;
    while (!content.empty()) {
      const std::u16string field = TakeField(content, u',');
      std::u16string_view item = field;
      // Only the name is cut off at the equals sign and the remainder is taken whole, so "a=b=c"
      // gives the name "a" and the value "b=c".
      CString key(TakeField(item, u'='));
      CString value{std::u16string(item)};
      // The tag's map is made with its first field, so an empty segment such as "<group></group>"
      // leaves no entry.
      if (!keys) keys = &options[CString(tag)];
      // Entities all begin with "&": a field without one reads as it stands.
      if (field.find(u'&') == std::u16string::npos) {
        (*keys)[std::move(key)] = std::move(value);
        continue;
      }
      // The commas go back before the entities are decoded: the writer escaped "&" first, so a
      // value holding the text "&comma;" itself reads back as written. Names the same way.
      key.Replace(u"&comma;", u",");
      key.Replace(u"&equals;", u"=");
      value.Replace(u"&comma;", u",");
      (*keys)[UnescapeXml(key)] = UnescapeXml(value);
    }
  }
  return options;
}

CString FormatPreOrderOptions(const CPreOrderOptions& options) {
  CString text;
  for (const auto& [tag, keys] : options) {
    // A tag without keys is left out, which loses nothing on reading back, since the parser makes
    // no entry for an empty segment.
    if (keys.empty()) continue;
    text += u"<" + tag + u">";
    bool first = true;
    for (const auto& [key, value] : keys) {
      if (!first) text.AppendChar(u',');
      first = false;
      const CString name = EscapeOptionName(key);
      // EscapeXml must run before the commas are replaced, or the ampersand of "&comma;" would
      // itself be escaped.
      CString escaped = EscapeXml(value);
      escaped.Replace(u",", u"&comma;");
      text += name + u"=" + escaped;
    }
    text += u"</" + tag + u">";
  }
  return text;
}

CString PreOrderKeyName(int32_t kind, int index) {
  if (kind == PREORDER_KIND_PORTRAIT) {
    switch (index) {
      case 1:
        return u"item-key";
      case 2:
        return u"pose";
      case 3:
        return u"view";
    }
  } else if (kind == PREORDER_KIND_COMPOSITE || kind == PREORDER_KIND_GROUP) {
    switch (index) {
      case 0:
        return u"subtype";
      case 1:
        return u"version";
    }
  }
  return CString();
}

// These words become tags in stored option texts through FoldPreOrderContents and
// FormatPreOrderOptions, so a changed word would no longer find options stored under the old one.
CString PreOrderKindTag(int32_t kind) {
  switch (kind) {
    case PREORDER_KIND_PORTRAIT:
      return u"portrait";
    case PREORDER_KIND_COMPOSITE:
      return u"composite";
    case PREORDER_KIND_GROUP:
      return u"group";
  }
  return CString();
}

std::map<CString, CString> SplitPreOrderContentText(int32_t kind, CString text) {
  std::map<CString, CString> fields;
  std::u16string_view rest = text.View();
  for (int index = 0; !rest.empty(); ++index) {
    const CString field(TakeField(rest, u'%'));
    // A position without a name is passed over but still counted. In the portrait text
    // "P%K%2%front", P at 0 is dropped, and K, 2 and front become item-key, pose and view.
    const CString name = PreOrderKeyName(kind, index);
    if (!name.IsEmpty() && !field.IsEmpty()) fields[name] = field;
  }
  return fields;
}

CPreOrderItems FoldPreOrderContents(const CPreOrderItems& items) {
  CPreOrderItems result;
  result.reserve(items.size());
  for (const CPreOrderItem& source : items) {
    // The constructor leaves m_contents empty, since the loop below carries the contents over as
    // options instead.
    CPreOrderItem folded(source.m_secondaryText, source.m_packageCode, source.GetOptionsText(),
                         source.m_copies);
    for (const CPreOrderContent& content : source.m_contents) {
      auto& keys = folded.m_options[PreOrderKindTag(content.m_kind)];
      // emplace keeps a value that is already there, so the item's own options win over its
      // contents, and an earlier content wins over a later one.
      for (const auto& [key, value] : SplitPreOrderContentText(content.m_kind, content.m_text))
        keys.emplace(key, value);
      // The first field of a portrait text is the package code, used only while the item has none.
      if (content.m_kind == PREORDER_KIND_PORTRAIT && folded.m_packageCode.IsEmpty()) {
        CString text = content.m_text;
        folded.m_packageCode = TakeDelimitedField(text, u'%');
      }
      // The last count other than 1 wins: contents with 3, 1 and 2 copies give 2, while contents
      // with 1 copy each leave the item's own count.
      if (content.m_copies != 1) folded.m_copies = content.m_copies;
    }
    result.push_back(std::move(folded));
  }
  return result;
}

std::map<CString, int32_t> TotalPreOrderCopies(const CPreOrderItems& items, int32_t kind) {
  std::map<CString, int32_t> totals;
  for (const CPreOrderItem& item : items)
    for (const CPreOrderContent& content : item.m_contents)
      if (content.m_kind == kind) {
        // A text seen for the first time starts at 0, and the same text in several items adds to
        // one total.
        int32_t& total = totals[content.m_text];
        total = AddCopies(total, content.m_copies);
      }
  return totals;
}

int32_t AddCopies(int32_t a, int32_t b) {
  // Two 32-bit values always fit in a 64-bit sum, so it is exact before it is clamped: 2147483647
  // + 1 gives 2147483647.
  const int64_t sum = int64_t(a) + b;
  return int32_t(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
}

namespace {

bool SamePreOrderItem(const CPreOrderItem& x, const CPreOrderItem& y) {
  return x.m_secondaryText == y.m_secondaryText && x.m_packageCode == y.m_packageCode &&
         x.m_options == y.m_options && x.m_copies == y.m_copies && x.m_contents == y.m_contents;
}

// Stored tables come in id order: an id after the last one is put at the end without a search.
template <class Map, class Value>
void SetInOrder(Map& map, const CObjectID& id, Value&& value) {
  // An id that is not after the last one takes the ordinary path, where a repeated id replaces the
  // earlier entry.
  if (map.empty() || map.rbegin()->first < id)
    map.emplace_hint(map.end(), id, std::forward<Value>(value));
  else
    map[id] = std::forward<Value>(value);
}

}  // namespace

bool EqualPreOrderItems(const CPreOrderItems& a, const CPreOrderItems& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!SamePreOrderItem(a[i], b[i])) return false;
  return true;
}

// The pointer leads into the map held at this moment. Do not keep it across a change to the table:
// Edit may move the table to a clone, and the pointer would not follow.
const CPreOrderItems* CPreOrderTable::Find(const CObjectID& id) const {
  if (!m_data) return nullptr;
  const auto at = m_data->find(id);
  return at == m_data->end() ? nullptr : &at->second;
}

void CPreOrderTable::Set(const CObjectID& id, CPreOrderItems&& items) {
  SetInOrder(Edit(), id, std::move(items));
}

void CPreOrderTable::Erase(const CObjectID& id) {
  // Looking first keeps a missing id from creating a map, or cloning a shared one, for nothing.
  if (Find(id)) Edit().erase(id);
}

// Gives a map that no other table holds. Changes to entries must go through here, because writing
// to a shared m_data directly would change the other tables too.
CPreOrderTable::Map& CPreOrderTable::Edit() {
  if (!m_data)
    m_data = std::make_shared<Map>();
  else if (m_data.use_count() > 1)
    m_data = std::make_shared<Map>(*m_data);
  return *m_data;
}

const CPreOrderTable::Map& CPreOrderTable::Empty() {
  static const Map empty;
  return empty;
}

bool operator==(const CPreOrderTable& a, const CPreOrderTable& b) {
  // Tables that share a map, or that both have none, are equal without a walk. A table without a
  // map also equals one with an empty map, since Entries shows both as empty.
  if (a.m_data == b.m_data) return true;
  const auto& x = a.Entries();
  const auto& y = b.Entries();
  if (x.size() != y.size()) return false;
  for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j)
    if (i->first != j->first || !EqualPreOrderItems(i->second, j->second)) return false;
  return true;
}

CPreOrderTable CPreOrderTableMap::Flatten() const {
  CPreOrderTable flat;
  for (const auto& [id, table] : *this) {
    CPreOrderItems all;
    for (const auto& entry : table) all.insert(all.end(), entry.second.begin(), entry.second.end());
    // An object without items still gets an entry with an empty list, so the result has as many
    // entries as this map. FlattensTo relies on that when it compares the sizes.
    flat.Set(id, all);
  }
  return flat;
}

bool CPreOrderTableMap::FlattensTo(const CPreOrderTable& flat) const {
  if (size() != flat.Count()) return false;
  auto other = flat.begin();
  for (const auto& [id, table] : *this) {
    if (id != other->first) return false;
    const CPreOrderItems& items = other->second;
    // The position runs on across the object's pre-orders: lists of 2 and 3 items are compared
    // with items 0 to 1 and 2 to 4, and it must end at 5.
    size_t at = 0;
    for (const auto& entry : table)
      for (const CPreOrderItem& item : entry.second)
        if (at >= items.size() || !SamePreOrderItem(item, items[at++])) return false;
    if (at != items.size()) return false;
    ++other;
  }
  return true;
}

const CPreOrderTable& CPreOrderObjectTable::Find(const CTypedObjectID& id) const {
  static const CPreOrderTable empty;
  const auto at = find(id);
  return at == end() ? empty : at->second;
}

std::vector<CTypedObjectID> CPreOrderObjectTable::Keys() const {
  std::vector<CTypedObjectID> keys;
  keys.reserve(size());
  for (const auto& entry : *this) keys.push_back(entry.first);
  return keys;
}

void CPreOrderObjectTable::MergeKind(int32_t kind, const CPreOrderTableMap& map) {
  // The lines below read the first id, so the map must have an entry.
  if (map.empty()) return;
  // The map's ids are in order, and so are they under one kind here: each goes just after the last.
  iterator next = lower_bound(CTypedObjectID(kind, map.begin()->first));
  // An id already present under this kind gets the new table, and ids that the map lacks keep
  // theirs.
  for (const auto& [id, table] : map)
    next = std::next(insert_or_assign(next, CTypedObjectID(kind, id), table));
}

CString NextPreOrderId() { return DecimalText(Advance(g_preOrderCounter)); }

CString NextOrderSetId() { return DecimalText(Advance(g_orderSetCounter)); }

// Sets the last numbers used, not the next ones: after SetPreOrderIdCounters(41, 7) the next ids
// are "42" and "8".
void SetPreOrderIdCounters(int32_t preOrderCounter, int32_t orderSetCounter) {
  g_preOrderCounter = preOrderCounter;
  g_orderSetCounter = orderSetCounter;
}

namespace {

void ReadItemsFrom(CArchiveCursor& ar, CPreOrderItems& items) {
  items.clear();
  const int major = ReadMajor(ar);
  if (major != 1 && major != 2) throw Archive::BadSchema(__FILE__, __LINE__);
  // The smallest item, in schema 1, takes 5 bytes: 1 for the length of an empty text and 4 for the
  // content count.
  const int32_t count = ReadLong(ar);
  // An item takes at least a text and a count.
  items.reserve(ar.ReservableCount(count, 5));
  for (int32_t i = 0; i < count; ++i) items.push_back(ReadItem(ar, major));
}

void ReadTableFrom(CArchiveCursor& ar, CPreOrderTable& table) {
  table.Clear();
  PreorderReadMajor1(ar);
  const int32_t count = ReadLong(ar);
  for (int32_t i = 0; i < count; ++i) {
    CObjectID id;
    ar.ReadObjectID(id);
    CPreOrderItems items;
    ReadItemsFrom(ar, items);
    table.Set(id, std::move(items));
  }
}

}  // namespace

void ReadPreOrderItems(Archive& archive, CPreOrderItems& items) {
  CArchiveCursor ar(archive);
  ReadItemsFrom(ar, items);
}

void ReadPreOrderTable(Archive& archive, CPreOrderTable& table) {
  CArchiveCursor ar(archive);
  ReadTableFrom(ar, table);
}

void ReadPreOrderTableMap(Archive& archive, CPreOrderTableMap& map) {
  map.clear();
  CArchiveCursor ar(archive);
  PreorderReadMajor1(ar);
  const int32_t count = ReadLong(ar);
  for (int32_t i = 0; i < count; ++i) {
    CObjectID id;
    ar.ReadObjectID(id);
    CPreOrderTable table;
    // The inner table has a count but no schema word of its own, so ReadTableFrom would misread
    // it.
    const int32_t inner = ReadLong(ar);
    for (int32_t j = 0; j < inner; ++j) {
      CObjectID preOrderId;
      ar.ReadObjectID(preOrderId);
      CPreOrderItems items;
      ReadItemsFrom(ar, items);
      table.Set(preOrderId, std::move(items));
    }
    // The object is added after its last pre-order, so a failure part way through drops the whole
    // object and keeps the earlier ones.
    SetInOrder(map, id, std::move(table));
  }
}

void ReadPreOrderSetNames(Archive& archive, CPreOrderSetNames& names) {
  names.clear();
  CArchiveCursor ar(archive);
  PreorderReadMajor1(ar);
  const int32_t count = ReadLong(ar);
  for (int32_t i = 0; i < count; ++i) {
    CObjectID id;
    ar.ReadObjectID(id);
    names[id] = ReadText(ar);
  }
}

namespace {
void WriteItem(Archive& ar, const CPreOrderItem& item) {
  ar.WriteString(item.m_packageCode);
  ar.WriteString(item.m_secondaryText);
  ar.WriteString(item.GetOptionsText());
  ar.WriteWord(WORD(item.m_copies));
  ar.WriteLong(item.m_contents.Count());
  for (const CPreOrderContent& content : item.m_contents) {
    ar.WriteLong(content.m_kind);
    ar.WriteString(content.m_text);
    ar.WriteLong(content.m_copies);
  }
}
}  // namespace

void WritePreOrderItems(Archive& ar, const CPreOrderItems& items) {
  ar.WriteSchema(kItemsSchema);
  ar.WriteLong(LONG(items.size()));
  for (const CPreOrderItem& item : items) WriteItem(ar, item);
}

void WritePreOrderTable(Archive& ar, const CPreOrderTable& table) {
  ar.WriteSchema(kTableSchema);
  ar.WriteLong(LONG(table.Count()));
  for (const auto& [id, items] : table) {
    WriteObjectID(ar, id);
    WritePreOrderItems(ar, items);
  }
}

void WriteFlattenedPreOrderTable(Archive& ar, const CPreOrderTableMap& map) {
  ar.WriteSchema(kTableSchema);
  ar.WriteLong(LONG(map.size()));
  for (const auto& [id, table] : map) {
    WriteObjectID(ar, id);
    // The length comes before the items, so a first pass adds up the counts: pre-orders with 2 and
    // 3 items become one list of 5.
    size_t count = 0;
    for (const auto& entry : table) count += entry.second.size();
    ar.WriteSchema(kItemsSchema);
    ar.WriteLong(LONG(count));
    for (const auto& entry : table)
      for (const CPreOrderItem& item : entry.second) WriteItem(ar, item);
  }
}

namespace {

// Spans of stored records, found without reading them into objects; each step answers false at
// anything it does not know or that runs past the end.
class StoredSpans {
 public:
  StoredSpans(const BYTE* data, size_t size) : p_(data), end_(data + size) {}
  const BYTE* at() const { return p_; }
  bool Skip(size_t n) {
    // Compares n with the bytes that remain, because forming p_ + n first could already pass the
    // end of the buffer.
    if (size_t(end_ - p_) < n) return false;
    p_ += n;
    return true;
  }
  bool Long(uint32_t& value) {
    if (size_t(end_ - p_) < 4) return false;
    // Copied with memcpy because a stored value may start at an unaligned address.
    std::memcpy(&value, p_, 4);
    p_ += 4;
    return true;
  }
  bool Word(WORD& value) {
    if (size_t(end_ - p_) < 2) return false;
    std::memcpy(&value, p_, 2);
    p_ += 2;
    return true;
  }
  // A string as Archive::WriteString stores it: a count, or the wide marker and a count.
  bool String() {
    uint64_t count = 0;
    bool wide = false, nested = false;
    if (!Count(count, wide)) return false;
    // The wide form's count follows its marker and counts UTF-16 units.
    if (wide && (!Count(count, nested) || nested)) return false;
    return Skip(size_t(wide ? count * 2 : count));
  }
  // An item of the items schema written today.
  bool Item() {
    // Three texts, 2 bytes of copies and the content count. With one-byte empty texts and no
    // contents that is 3 + 2 + 4 = 9 bytes.
    uint32_t contents = 0;
    if (!String() || !String() || !String() || !Skip(2) || !Long(contents)) return false;
    for (uint32_t i = 0; i < contents; ++i)
      if (!Skip(4) || !String() || !Skip(4)) return false;
    return true;
  }

 private:
  // Counts up to 254 take one byte. After 0xFF comes a word, so 300 takes 3 bytes; the word 0xFFFF
  // announces a 32-bit count, and 0xFFFE is the wide marker, which leaves count unset for the
  // caller to read next.
  bool Count(uint64_t& count, bool& wide) {
    if (p_ == end_) return false;
    const BYTE first = *p_++;
    wide = false;
    if (first != 0xFF) {
      count = first;
      return true;
    }
    WORD word = 0;
    if (!Word(word)) return false;
    if (word == 0xFFFE) {
      wide = true;
      return true;
    }
    if (word != 0xFFFF) {
      count = word;
      return true;
    }
    uint32_t dword = 0;
    if (!Long(dword)) return false;
    count = dword;
    return true;
  }
  const BYTE* p_;
  const BYTE* end_;
};

}  // namespace

bool StoredFlatFormMatches(const BYTE* tables, size_t tablesSize, const BYTE* flat, size_t flatSize) {
  StoredSpans in(tables, tablesSize);
  const BYTE* out = flat;
  const BYTE* const outEnd = flat + flatSize;
  // Moves on in the flat bytes only after a match, so out stays at the end of what has been
  // matched.
  const auto same = [&](const BYTE* from, const BYTE* to) {
    const size_t n = size_t(to - from);
    if (size_t(outEnd - out) < n || std::memcmp(out, from, n) != 0) return false;
    out += n;
    return true;
  };
  // The table schema and the object count are the same in both forms.
  const BYTE* head = in.at();
  uint32_t objects = 0;
  WORD schema = 0;
  if (!in.Word(schema) || schema != kTableSchema || !in.Long(objects) || !same(head, in.at())) return false;
  std::vector<std::pair<const BYTE*, const BYTE*>> items;
  for (uint32_t o = 0; o < objects; ++o) {
    // The object's id, then one list of all its pre-orders' items in their order.
    const BYTE* id = in.at();
    uint32_t preOrders = 0;
    // An id is stored as a 2-byte word and a string and stands in both forms. The number of
    // pre-orders is only in the table map, so it is read but not compared.
    if (!in.Skip(2) || !in.String() || !same(id, in.at()) || !in.Long(preOrders)) return false;
    items.clear();
    uint64_t total = 0;
    for (uint32_t k = 0; k < preOrders; ++k) {
      WORD itemsSchema = 0;
      uint32_t count = 0;
      // The pre-order's id is skipped because flattening drops it. Another schema word ends the
      // check, since Item can follow only the schema 2 layout.
      if (!in.Skip(2) || !in.String() || !in.Word(itemsSchema) || itemsSchema != kItemsSchema || !in.Long(count))
        return false;
      const BYTE* first = in.at();
      for (uint32_t i = 0; i < count; ++i)
        if (!in.Item()) return false;
      items.emplace_back(first, in.at());
      total += count;
    }
    // The writers store the count as a signed 32-bit value, so a larger total has no flat form to
    // match.
    if (total > 0x7FFFFFFF) return false;
    // The flat form has one 6-byte header, a schema word and the total, where the table map has
    // one per pre-order. For lists of 2 and 3 items it is built with 5 and compared first, then
    // the two item spans follow.
    BYTE list[6];
    const WORD itemsSchema = kItemsSchema;
    const uint32_t count = uint32_t(total);
    std::memcpy(list, &itemsSchema, 2);
    std::memcpy(list + 2, &count, 4);
    if (!same(list, list + 6)) return false;
    for (const auto& [from, to] : items)
      if (!same(from, to)) return false;
  }
  // Bytes left over in the flat form mean that it holds more than the table map, so they count as
  // a difference.
  return out == outEnd;
}

void WritePreOrderTableMap(Archive& ar, const CPreOrderTableMap& map) {
  ar.WriteSchema(kTableSchema);
  ar.WriteLong(LONG(map.size()));
  for (const auto& [id, table] : map) {
    WriteObjectID(ar, id);
    // Writes only a count for the inner table, as ReadPreOrderTableMap and StoredFlatFormMatches
    // expect. Calling WritePreOrderTable here would add a schema word that neither of them reads.
    ar.WriteLong(LONG(table.Count()));
    for (const auto& [preOrderId, items] : table) {
      WriteObjectID(ar, preOrderId);
      WritePreOrderItems(ar, items);
    }
  }
}

void WritePreOrderSetNames(Archive& ar, const CPreOrderSetNames& names) {
  ar.WriteSchema(kTableSchema);
  ar.WriteLong(LONG(names.size()));
  for (const auto& [id, name] : names) {
    WriteObjectID(ar, id);
    ar.WriteString(name);
  }
}
