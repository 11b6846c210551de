// Reading a large order table and looking up every order and item, against filling plain structs
// from the same bytes and indexing them in a std::map.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <vector>

#include "core/archive.h"
#include "orders/order.h"

using Clock = std::chrono::steady_clock;

namespace {

// The sizes and the key pattern belong together: main looks up O0 to O1999 and I0 to I5999, which
// are the keys MakeTable hands out for 2,000 orders of 3 items. A change to how keys are formed
// there has to be repeated in main.
constexpr int kOrders = 2000;
constexpr int kItems = 3;
constexpr int kComponents = 2;
constexpr int kImages = 2;

CString Num(const char16_t* prefix, int n) {
  CString text;
  text.Format(u"%s%d", prefix, n);
  return text;
}

std::vector<uint8_t> MakeTable() {
  COrders orders;
  // 7919 shares no factor with 2000, so (o * 7919) % kOrders gives each number from 0 to 1999
  // once: o = 0, 1, 2 become O0, O1919, O1838. With an order count that is a multiple of 7919 the
  // keys would repeat.
  for (int o = 0; o < kOrders; ++o) {
    // Keys out of order, so the table has to sort.
    COrder order(1 + o % 4, 45000 + o, Num(u"O", (o * 7919) % kOrders), Num(u"C", o), CTypedObjectID());
    order.Lastname = u"Lastname";
    order.Address = u"Street 1";
    order.ProductsCost = 12.5;
    // Item keys run on across orders: order 0 holds I0 to I2 and order 1999 holds I5997 to I5999,
    // so a key names one item in the whole table.
    for (int i = 0; i < kItems; ++i) {
      COrderItem item(Num(u"I", o * kItems + i), order.OrderKey, ORDER_OWNER_SUBJECT, Num(u"S", o), CString(),
                      u"PK", u"CODE", u"Package", CString(), u"<portrait>pose=1</portrait>", 1);
      item.m_texts[u"Size"] = u"8x10";
      item.m_identification =
          std::make_shared<COrderItemIdentifiySubject>(u"Lee", u"Ann", CString(), u"5B", CString());
      for (int c = 0; c < kComponents; ++c) {
        CSharedList<COrderComponentImage> images;
        for (int m = 0; m < kImages; ++m)
          images.Append(COrderComponentImage(m, Num(u"IMG", o * 10 + m), CString()));
        item.m_components.Append(
            COrderComponent(u"PR", CString(), CString(), CString(), u"T", images, 1, 300));
      }
      order.m_items.Append(item);
    }
    orders.Add(order);
  }
  ArchiveMemory ar(1 << 20);
  WriteOrders(ar, orders);
  return std::vector<uint8_t>(ar.GetData(), ar.GetData() + ar.GetSize());
}

// The same fields, without shared lists, identification objects or the lazy index.
struct PlainImage {
  int32_t sequence;
  CString image, background;
};
struct PlainComponent {
  CString product, options, templ;
  int32_t copies, dpi;
  std::vector<PlainImage> images;
};
struct PlainItem {
  CObjectID preOrder;
  CString key, ownerKey, packageKey, code, name, qualifier, options;
  int16_t ownerKind, status;
  int32_t copies;
  double cost;
  std::vector<PlainComponent> components;
  std::vector<std::pair<CString, CString>> texts;
  CString contact[4];
  int16_t idKind;
  CString idTexts[5];
};
struct PlainOrder {
  int32_t source;
  double numbers[10];
  // ReadPlain fills 20 of these 24, and main takes texts[0] as the order's key.
  CString texts[24];
  CObjectID set;
  std::vector<PlainItem> items;
};

CString Text(Archive& ar) {
  CString t;
  ar.ReadString(t);
  return t;
}

// Reads a value as its bytes in memory, so T has to be trivially copyable and as wide as the field
// that was written. A short read throws, and main has no handler, so running off the end of the
// data stops the program.
template <class T>
T Raw(Archive& ar) {
  T v;
  if (ar.Read(&v, sizeof v) != sizeof v) throw Archive::EndOfFile();
  return v;
}

// Walks the bytes in the order WriteOrders stored them. Values the structs don't keep must still
// be read, or everything after them shifts. A schema is read for the table and for nested parts
// such as components and images, but not for an order or an item itself. A change to the stored
// layout needs the same change here.
std::vector<PlainOrder> ReadPlain(Archive& ar) {
  std::vector<PlainOrder> orders;
  ar.ReadSchema();
  const int32_t count = Raw<int32_t>(ar);
  for (int32_t o = 0; o < count; ++o) {
    PlainOrder order;
    int t = 0, n = 0;
    order.source = Raw<int32_t>(ar);
    order.numbers[n++] = Raw<double>(ar);
    order.texts[t++] = Text(ar);
    order.texts[t++] = Text(ar);
    order.texts[t++] = Text(ar);
    // n is 1 on entry, so this fills slots 1 to 9.
    for (int i = 0; i < 9; ++i) order.numbers[n++ % 10] = Raw<double>(ar);
    order.texts[t++] = Text(ar);
    Raw<int32_t>(ar);
    for (int i = 0; i < 10; ++i) order.texts[t++] = Text(ar);
    Raw<int16_t>(ar);
    for (int i = 0; i < 4; ++i) order.texts[t++] = Text(ar);
    // Slot 0 is used a second time: of the eleven doubles read for an order, the last ten remain.
    order.numbers[0] = Raw<double>(ar);
    order.texts[t++] = Text(ar);
    order.texts[t++] = Text(ar);
    ReadObjectID(ar, order.set);
    Raw<int16_t>(ar);
    // The initialiser reads the count once and the loop counts it down, so zero skips the body.
    // These entries are read and dropped.
    for (int32_t s = Raw<int32_t>(ar); s > 0; --s) {
      ar.ReadSchema();
      Text(ar);
      Raw<double>(ar);
    }
    for (int32_t s = Raw<int32_t>(ar); s > 0; --s) {
      ar.ReadSchema();
      Text(ar);
      for (int i = 0; i < 3; ++i) Raw<double>(ar);
    }
    for (int32_t i = Raw<int32_t>(ar); i > 0; --i) {
      PlainItem item;
      ReadObjectID(ar, item.preOrder);
      item.key = Text(ar);
      item.ownerKind = Raw<int16_t>(ar);
      item.ownerKey = Text(ar);
      item.packageKey = Text(ar);
      item.code = Text(ar);
      item.name = Text(ar);
      item.qualifier = Text(ar);
      item.options = Text(ar);
      item.copies = Raw<int32_t>(ar);
      item.cost = Raw<double>(ar);
      for (int32_t c = Raw<int32_t>(ar); c > 0; --c) {
        PlainComponent component;
        ar.ReadSchema();
        component.product = Text(ar);
        component.options = Text(ar);
        component.templ = Text(ar);
        component.copies = Raw<int32_t>(ar);
        component.dpi = Raw<int32_t>(ar);
        for (int32_t m = Raw<int32_t>(ar); m > 0; --m) {
          ar.ReadSchema();
          PlainImage image;
          image.sequence = Raw<int32_t>(ar);
          image.image = Text(ar);
          image.background = Text(ar);
          component.images.push_back(std::move(image));
        }
        item.components.push_back(std::move(component));
      }
      for (int32_t x = Raw<int32_t>(ar); x > 0; --x) {
        ar.ReadSchema();
        // The name needs a statement of its own: two Text calls among the arguments of one
        // emplace_back could run in either order and swap name and value.
        CString name = Text(ar);
        item.texts.emplace_back(name, Text(ar));
      }
      item.status = Raw<int16_t>(ar);
      // A nonzero flag means a contact follows, with its own schema and four strings; after a zero
      // the contact strings stay empty.
      if (Raw<int16_t>(ar) != 0) {
        ar.ReadSchema();
        for (CString& c : item.contact) c = Text(ar);
      }
      ar.ReadSchema();
      item.idKind = Raw<int16_t>(ar);
      // The kind decides how many strings follow: 4 for kind 1, 5 for kinds 2 and 4, none for the
      // rest. A wrong number would start the next item at the wrong byte.
      const int strings = item.idKind == 1 ? 4 : (item.idKind == 2 || item.idKind == 4) ? 5 : 0;
      for (int s = 0; s < strings; ++s) item.idTexts[s] = Text(ar);
      order.items.push_back(std::move(item));
    }
    orders.push_back(std::move(order));
  }
  return orders;
}

double Seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

}  // namespace

int main() {
  const std::vector<uint8_t> bytes = MakeTable();
  std::vector<CString> orderKeys, itemKeys;
  for (int o = 0; o < kOrders; ++o) orderKeys.push_back(Num(u"O", o));
  for (int i = 0; i < kOrders * kItems; ++i) itemKeys.push_back(Num(u"I", i));
  std::printf("order table: %d orders, %d items each, %d components, %d images; %zu bytes\n", kOrders, kItems,
              kComponents, kImages, bytes.size());

  double best = 1e9, bestPlain = 1e9;
  // Adds up the results of both sides and is printed, so the lookups can't be optimised away. With
  // every key found and one copy an item, a run adds 2,000 + 6,000 twice, and five runs give
  // 80,000.
  size_t found = 0;
  for (int run = 0; run < 5; ++run) {
    // Each side works in its own block, so the clock is read after its tables are destroyed and
    // the time includes freeing them.
    auto start = Clock::now();
    {
      ArchiveMemory ar(bytes.data(), int(bytes.size()));
      COrders orders;
      ReadOrders(ar, orders);
      for (const CString& key : orderKeys) found += orders.Find(key).Source >= 0;
      for (const CString& key : itemKeys) found += orders.GetItem(key).Copies;
    }
    best = std::min(best, Seconds(start, Clock::now()));

    start = Clock::now();
    {
      ArchiveMemory ar(bytes.data(), int(bytes.size()));
      const std::vector<PlainOrder> plain = ReadPlain(ar);
      std::map<CString, size_t> byOrder;
      std::map<CString, std::pair<size_t, size_t>> byItem;
      for (size_t o = 0; o < plain.size(); ++o) {
        byOrder.emplace(plain[o].texts[0], o);
        for (size_t i = 0; i < plain[o].items.size(); ++i) byItem[plain[o].items[i].key] = {o, i};
      }
      for (const CString& key : orderKeys) found += byOrder.contains(key);
      for (const CString& key : itemKeys) {
        // at() throws for a missing key, so an item key that ReadPlain got wrong ends the run
        // instead of skewing the time.
        const auto& [o, i] = byItem.at(key);
        found += size_t(plain[o].items[i].copies);
      }
    }
    bestPlain = std::min(bestPlain, Seconds(start, Clock::now()));
  }
  // A ratio above 1 means the order table took longer than the plain structs, comparing the
  // fastest of five runs of each.
  std::printf(
      "order table read and lookups: %.2f ms; plain structs and std::map: %.2f ms; ratio %.2f (%zu found)\n",
      best * 1000, bestPlain * 1000, best / bestPlain, found);
  return 0;
}
