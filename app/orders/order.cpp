/*
 * Reads and writes the order table and keeps it sorted for lookups. ReadOrders takes one version
 * from the table's schema word and passes it down through ReadOrder, ReadItem and ReadComponent,
 * which use it to decide which fields are present; WriteOrders puts down the newest layout only.
 * COrders sorts late: changes just clear m_sorted, and the next lookup sorts, drops the item index
 * and marks it pending. The index holds positions in the sorted list, so it is built only after
 * Sort.
 */
#include "orders/order.h"

#include <algorithm>
#include <unordered_set>

#include "core/archive.h"
#include "orders/archivecursor.h"
#include "orders/archivevalues.h"

namespace {

CString ReadText(CArchiveCursor& ar) { return ar.ReadText(); }
double ReadDouble(CArchiveCursor& ar) { return ar.ReadDouble(); }
int32_t ReadLong(CArchiveCursor& ar) { return ar.ReadLong(); }
int16_t ReadShort(CArchiveCursor& ar) { return ar.ReadShort(); }
void ReadObjectID(CArchiveCursor& ar, CObjectID& id) { ar.ReadObjectID(id); }
void ReadIdentification(CArchiveCursor& ar, COrderItemIdentifiyPtr& identification);

using ImageSet = std::unordered_set<COrderComponentImage, COrderComponentImageHash>;

constexpr WORD kEntrySchema = 0x0100;
constexpr WORD kWrittenTableSchema = 0x0A00;

// The whole word is compared, so 0x0101 is refused here although TableVersion accepts it for a
// table.
void ReadEntrySchema(CArchiveCursor& ar) {
  if (ar.ReadSchema() != kEntrySchema) throw Archive::BadSchema(__FILE__, __LINE__);
}

// 1 for 0x0100 to 0x01FF, 2 to 10 for exactly 0x0200 to 0x0A00.
int TableVersion(WORD schema) {
  if ((schema >> 8) == 1) return 1;
  // 0x0700 gives 7. 0x0701 has a low byte and 0x0B00 lies above the range, so both end in the
  // exception.
  if ((schema & 0xFF) == 0 && schema >= 0x0200 && schema <= 0x0A00) return schema >> 8;
  throw Archive::BadSchema(__FILE__, __LINE__);
}

COrderComponentImage ReadImage(CArchiveCursor& ar) {
  ReadEntrySchema(ar);
  COrderComponentImage image;
  image.Sequence = ReadLong(ar);
  image.ImageKey = ReadText(ar);
  image.BackgroundKey = ReadText(ar);
  return image;
}

void ReadImages(CArchiveCursor& ar, CSharedList<COrderComponentImage>& images) {
  const int32_t count = ReadLong(ar);
  for (int32_t i = 0; i < count; ++i) images.Append(ReadImage(ar));
}

COrderComponent ReadComponent(CArchiveCursor& ar, int version) {
  ReadEntrySchema(ar);
  COrderComponent component;
  component.ProductKey = ReadText(ar);
  component.ProductOptions = ReadText(ar);
  component.TemplateCode = ReadText(ar);
  component.Copies = ReadLong(ar);
  component.DigitalDPI = ReadLong(ar);
  // Older components hold no images of their own; ReadItem fills them in from the item's list.
  if (version >= 7) ReadImages(ar, component.m_images);
  return component;
}

COrderItem ReadItem(CArchiveCursor& ar, int version, const CString& orderKey) {
  COrderItem item;
  ReadObjectID(ar, item.PreOrderID);
  item.OrderItemKey = ReadText(ar);
  // The item record does not repeat the key of its order, so the caller hands it in.
  item.OrderKey = orderKey;
  item.m_ownerKind = ReadShort(ar);
  item.m_ownerKey = ReadText(ar);
  item.PackageKey = ReadText(ar);
  item.Code = ReadText(ar);
  item.Name = ReadText(ar);
  item.PackageQualifier = ReadText(ar);
  item.PackageOptions = ReadText(ar);
  item.Copies = ReadLong(ar);
  item.Cost = ReadDouble(ar);
  const int32_t components = ReadLong(ar);
  for (int32_t i = 0; i < components; ++i) item.m_components.Append(ReadComponent(ar, version));
  if (version < 7) {
    // These versions keep one image list per item; every component gets it.
    CSharedList<COrderComponentImage> images;
    // Read even when the item has no components: the list is in the record all the same, and the
    // texts come after it.
    ReadImages(ar, images);
    if (!item.m_components.IsEmpty())
      for (COrderComponent& component : item.m_components.Edit()) component.m_images = images;
  }
  const int32_t texts = ReadLong(ar);
  for (int32_t i = 0; i < texts; ++i) {
    ReadEntrySchema(ar);
    CString name = ReadText(ar);
    CString value = ReadText(ar);
    item.m_texts.emplace(std::move(name), std::move(value));
  }
  item.Status = ReadShort(ar);
  WORD hasContact;
  ar.ReadWord(hasContact);
  // The contact is stored only behind a word other than 0; otherwise the identification follows at
  // once.
  if (hasContact != 0) {
    ReadEntrySchema(ar);
    item.m_contact.Name = ReadText(ar);
    item.m_contact.Phone = ReadText(ar);
    item.m_contact.Email = ReadText(ar);
    item.m_contact.Notes = ReadText(ar);
  }
  ReadIdentification(ar, item.m_identification);
  return item;
}

// Reads one order laid out as version v, from 1 to 10. The order of the reads is the format
// itself, so a new field needs a version test at its exact place. A field the version lacks keeps
// the value COrder gives it: a version 3 order has CcSurcharge but neither Surcharge nor
// OptionsCost.
COrder ReadOrder(CArchiveCursor& ar, int v) {
  const int32_t source = ReadLong(ar);
  const double date = ReadDouble(ar);
  const CString orderKey = ReadText(ar);
  const CString customerKey = ReadText(ar);
  // The typed customer identifier is not stored, so an empty one is passed.
  COrder order(source, date, orderKey, customerKey, CTypedObjectID());
  if (v >= 9) order.Language = ReadText(ar);
  order.ProductsCost = ReadDouble(ar);
  order.Discount = ReadDouble(ar);
  if (v >= 8) {
    order.OptionsCost = ReadDouble(ar);
    order.Deductions = ReadDouble(ar);
  }
  order.PostageCost = ReadDouble(ar);
  if (v >= 9) order.Surcharge = ReadDouble(ar);
  order.Tax = ReadDouble(ar);
  if (v >= 9) order.TaxIncluded = ReadDouble(ar);
  if (v >= 3) order.CcSurcharge = ReadDouble(ar);
  order.Currency = ReadText(ar);
  // The value is dropped, but its four bytes must be passed over to reach the names or the
  // address.
  ReadLong(ar);  // reserved
  if (v >= 2) {
    order.Firstname = ReadText(ar);
    order.Lastname = ReadText(ar);
  }
  order.Address = ReadText(ar);
  order.City = ReadText(ar);
  order.State = ReadText(ar);
  order.Postal = ReadText(ar);
  order.Country = ReadText(ar);
  order.CountryCode = ReadText(ar);
  if (v >= 4) order.DeliveryOptionCode = ReadText(ar);
  order.Notes = ReadText(ar);
  if (v == 1) {
    // Fields the first version kept and later ones dropped; its card surcharge comes last.
    ReadText(ar);
    ReadText(ar);
    ReadShort(ar);
    ReadShort(ar);
    ReadText(ar);
    ReadText(ar);
    ReadText(ar);
    order.CcSurcharge = ReadDouble(ar);
  }
  order.Paid = ReadShort(ar);
  order.PmtMethod = ReadText(ar);
  order.PmtReference = ReadText(ar);
  order.PmtCcType = ReadText(ar);
  order.PmtCcNumber = ReadText(ar);
  // One more text that only version 1 has; without this read the amount would be taken from the
  // wrong bytes.
  if (v == 1) ReadText(ar);
  order.PmtAmount = ReadDouble(ar);
  order.PmtCurrency = ReadText(ar);
  order.PmtFailureReason = ReadText(ar);
  if (v >= 6) ReadObjectID(ar, order.PreOrderSetID);
  // 10 is the highest version TableVersion returns, so the test covers the same orders as "10 and
  // up" would. Adding a version 11 means revisiting it.
  if (v == 10) order.Existence = ReadShort(ar);
  if (v >= 9) {
    const int32_t surcharges = ReadLong(ar);
    for (int32_t i = 0; i < surcharges; ++i) {
      ReadEntrySchema(ar);
      COrderSurcharge surcharge;
      surcharge.Code = ReadText(ar);
      surcharge.Amount = ReadDouble(ar);
      order.m_surcharges.Append(std::move(surcharge));
    }
    const int32_t taxes = ReadLong(ar);
    for (int32_t i = 0; i < taxes; ++i) {
      ReadEntrySchema(ar);
      COrderTax tax;
      tax.Type = ReadText(ar);
      tax.TaxRate = ReadDouble(ar);
      tax.ExTaxAmount = ReadDouble(ar);
      tax.TaxAmount = ReadDouble(ar);
      order.m_taxes.Append(std::move(tax));
    }
  }
  if (v >= 5) {
    // The room made is capped by the bytes left: a count of 1000000 with 3200 bytes to go reserves
    // 3200 / 32 = 100 items. The loop itself still goes by the stored count.
    const int32_t items = ReadLong(ar);
    // An item takes more than this many bytes in every version.
    if (items > 0) order.m_items.Edit().reserve(ar.ReservableCount(items, 32));
    for (int32_t i = 0; i < items; ++i) order.m_items.Append(ReadItem(ar, v, order.OrderKey));
  }
  return order;
}

// Writes the layout ReadItem expects from version 7 on, with the images inside each component. The
// item has no schema word of its own, while its components, images, texts and contact each start
// with one.
void WriteItem(Archive& ar, const COrderItem& item) {
  WriteObjectID(ar, item.PreOrderID);
  ar.WriteString(item.OrderItemKey);
  ar.WriteWord(WORD(item.m_ownerKind));
  ar.WriteString(item.m_ownerKey);
  ar.WriteString(item.PackageKey);
  ar.WriteString(item.Code);
  ar.WriteString(item.Name);
  ar.WriteString(item.PackageQualifier);
  ar.WriteString(item.PackageOptions);
  ar.WriteLong(item.Copies);
  ar.WriteDouble(item.Cost);
  ar.WriteLong(item.m_components.Count());
  for (const COrderComponent& component : item.m_components) {
    ar.WriteSchema(kEntrySchema);
    ar.WriteString(component.ProductKey);
    ar.WriteString(component.ProductOptions);
    ar.WriteString(component.TemplateCode);
    ar.WriteLong(component.Copies);
    ar.WriteLong(component.DigitalDPI);
    ar.WriteLong(component.m_images.Count());
    for (const COrderComponentImage& image : component.m_images) {
      ar.WriteSchema(kEntrySchema);
      ar.WriteLong(image.Sequence);
      ar.WriteString(image.ImageKey);
      ar.WriteString(image.BackgroundKey);
    }
  }
  ar.WriteLong(LONG(item.m_texts.size()));
  for (const auto& [name, value] : item.m_texts) {
    ar.WriteSchema(kEntrySchema);
    ar.WriteString(name);
    ar.WriteString(value);
  }
  ar.WriteWord(WORD(item.Status));
  // The word tells the reader whether a contact follows, so it must rest on the same test as the
  // block below.
  ar.WriteWord(item.m_contact.IsEmpty() ? 0 : 1);
  if (!item.m_contact.IsEmpty()) {
    ar.WriteSchema(kEntrySchema);
    ar.WriteString(item.m_contact.Name);
    ar.WriteString(item.m_contact.Phone);
    ar.WriteString(item.m_contact.Email);
    ar.WriteString(item.m_contact.Notes);
  }
  WriteOrderItemIdentification(ar, item.Identification());
}

// Writes every field of version 10, matching the table schema that WriteOrders puts in front. A
// change here needs a new table version and the matching branch in ReadOrder, or older files would
// be misread.
void WriteOrder(Archive& ar, const COrder& order) {
  ar.WriteLong(order.Source);
  ar.WriteDouble(order.OrderDate);
  ar.WriteString(order.OrderKey);
  ar.WriteString(order.CustomerKey);
  ar.WriteString(order.Language);
  ar.WriteDouble(order.ProductsCost);
  ar.WriteDouble(order.Discount);
  ar.WriteDouble(order.OptionsCost);
  ar.WriteDouble(order.Deductions);
  ar.WriteDouble(order.PostageCost);
  ar.WriteDouble(order.Surcharge);
  ar.WriteDouble(order.Tax);
  ar.WriteDouble(order.TaxIncluded);
  ar.WriteDouble(order.CcSurcharge);
  ar.WriteString(order.Currency);
  ar.WriteLong(0);  // reserved
  ar.WriteString(order.Firstname);
  ar.WriteString(order.Lastname);
  ar.WriteString(order.Address);
  ar.WriteString(order.City);
  ar.WriteString(order.State);
  ar.WriteString(order.Postal);
  ar.WriteString(order.Country);
  ar.WriteString(order.CountryCode);
  ar.WriteString(order.DeliveryOptionCode);
  ar.WriteString(order.Notes);
  ar.WriteWord(WORD(order.Paid));
  ar.WriteString(order.PmtMethod);
  ar.WriteString(order.PmtReference);
  ar.WriteString(order.PmtCcType);
  // A saved or exported job file never carries a whole card number.
  ar.WriteString(MaskCardNumber(order.PmtCcNumber));
  ar.WriteDouble(order.PmtAmount);
  ar.WriteString(order.PmtCurrency);
  ar.WriteString(order.PmtFailureReason);
  WriteObjectID(ar, order.PreOrderSetID);
  ar.WriteWord(WORD(order.Existence));
  ar.WriteLong(order.m_surcharges.Count());
  for (const COrderSurcharge& surcharge : order.m_surcharges) {
    ar.WriteSchema(kEntrySchema);
    ar.WriteString(surcharge.Code);
    ar.WriteDouble(surcharge.Amount);
  }
  ar.WriteLong(order.m_taxes.Count());
  for (const COrderTax& tax : order.m_taxes) {
    ar.WriteSchema(kEntrySchema);
    ar.WriteString(tax.Type);
    ar.WriteDouble(tax.TaxRate);
    ar.WriteDouble(tax.ExTaxAmount);
    ar.WriteDouble(tax.TaxAmount);
  }
  ar.WriteLong(order.m_items.Count());
  for (const COrderItem& item : order.m_items) WriteItem(ar, item);
}

// Orders sort by key, then paper before online before front end, then by customer key.
bool OrderLess(const COrder& a, const COrder& b) {
  if (const auto c = a.OrderKey <=> b.OrderKey; c != 0) return c < 0;
  // Sources 1 and 2 share category 1, so two such orders with the same key are told apart by the
  // customer key alone.
  const int32_t ca = a.GetSourceCategory(), cb = b.GetSourceCategory();
  if (ca != cb) return ca < cb;
  return a.CustomerKey < b.CustomerKey;
}

ImageSet ImagesOf(const COrderComponent& component) {
  return ImageSet(component.m_images.begin(), component.m_images.end());
}

}  // namespace

// Each character is added to 33 times the hash so far, wrapping at 32 bits: "ab" gives 97 * 33 +
// 98 = 3299. An empty text gives 0.
uint32_t OrderStringHash(const CString& text) {
  uint32_t h = 0;
  for (char16_t c : text.View()) h = h * 33 + c;
  return h;
}

COrderItem::COrderItem(const CString& orderItemKey, const CString& orderKey, int32_t ownerKind,
                       const CString& ownerKey, const CString& offerKey, const CString& packageKey,
                       const CString& code, const CString& name, const CString& packageQualifier,
                       const CString& packageOptions, int32_t copies)
    : OrderItemKey(orderItemKey),
      OrderKey(orderKey),
      m_ownerKind(ownerKind),
      m_ownerKey(ownerKey),
      OfferKey(offerKey),
      PackageKey(packageKey),
      Code(code),
      Name(name),
      PackageQualifier(packageQualifier),
      PackageOptions(packageOptions),
      Copies(copies) {}

// Gathers the images of all components, equal ones once. They come out in the order of the hash
// set, so a caller that needs a sequence has to sort them.
std::vector<COrderComponentImage> COrderItem::GetAllImages() const {
  ImageSet all;
  for (const COrderComponent& component : m_components)
    all.insert(component.m_images.begin(), component.m_images.end());
  return std::vector<COrderComponentImage>(all.begin(), all.end());
}

// Starts from the images of all components and strikes out those a component lacks. With {A, B}
// and {B, C} the set goes from {A, B, C} to {A, B} and then to {B}. One component without images
// empties the result.
std::vector<COrderComponentImage> COrderItem::GetCommonImages() const {
  if (m_components.IsEmpty()) return {};
  ImageSet common;
  for (const COrderComponent& component : m_components)
    common.insert(component.m_images.begin(), component.m_images.end());
  for (const COrderComponent& component : m_components) {
    const ImageSet own = ImagesOf(component);
    std::erase_if(common, [&](const COrderComponentImage& image) { return !own.contains(image); });
  }
  return std::vector<COrderComponentImage>(common.begin(), common.end());
}

// Identifications are held by pointer, so SameIdentification compares them; == on the pointers
// would compare addresses. A field added to the item has to be added here too.
bool operator==(const COrderItem& a, const COrderItem& b) {
  return a.OrderItemKey == b.OrderItemKey && a.OrderKey == b.OrderKey && a.m_ownerKind == b.m_ownerKind &&
         a.m_ownerKey == b.m_ownerKey && a.OfferKey == b.OfferKey && a.PackageKey == b.PackageKey &&
         a.Code == b.Code && a.Name == b.Name && a.PackageQualifier == b.PackageQualifier &&
         a.PackageOptions == b.PackageOptions && a.Copies == b.Copies && a.Cost == b.Cost &&
         a.PreOrderID == b.PreOrderID && a.m_components == b.m_components && a.m_texts == b.m_texts &&
         a.Status == b.Status && a.m_contact == b.m_contact &&
         SameIdentification(a.m_identification, b.m_identification);
}

COrder::COrder(int32_t source, DATE orderDate, const CString& orderKey, const CString& customerKey,
               const CTypedObjectID& customer)
    : Source(source),
      OrderDate(orderDate),
      OrderKey(orderKey),
      m_customer(customer),
      CustomerKey(customerKey) {}

// Discount and Deductions are held as amounts to take off. Products 100, options 10, discount 15,
// deductions 5, postage 8, tax 9 and card surcharge 2 give 109. Surcharge and TaxIncluded do not
// enter the sum.
double COrder::GetCost() const {
  return ProductsCost + OptionsCost - Discount - Deductions + PostageCost + Tax + CcSurcharge;
}

// Source is read from files: widened, so that the smallest value cannot overflow.
int32_t COrder::GetSourceCategory() const { return Source == 0 ? 0 : int32_t((int64_t(Source) - 1) / 2 + 1); }

// The companion of GetSourceCategory: above 0, odd sources give 1 and even ones 2, so source 3 is
// category 2, variant 1 and source 4 is category 2, variant 2.
int32_t COrder::GetSourceVariant() const { return Source == 0 ? 1 : int32_t((int64_t(Source) - 1) % 2 + 1); }

// The keys keep the order of the items, and a key that occurs twice is listed twice.
std::vector<CString> COrder::GetItemKeys() const {
  std::vector<CString> keys;
  for (const COrderItem& item : m_items)
    if (!item.OrderItemKey.IsEmpty()) keys.push_back(item.OrderItemKey);
  return keys;
}

// Keeps the length and the last four characters: 16 characters become 12 stars and 4 characters. A
// masked number masks to itself, so saving a loaded job again changes nothing. Four characters or
// fewer are returned whole.
CString MaskCardNumber(const CString& number) {
  const int length = number.GetLength();
  if (length <= 4) return number;
  return CString(u'*', length - 4) + number.Right(4);
}

// One shared empty order, made on first use, lets Find return a reference when nothing matches.
const COrder& COrders::EmptyOrder() {
  static const COrder empty;
  return empty;
}

// Sorting is left to the next lookup, so adding many orders costs one sort. The returned reference
// holds only until the table is next changed or sorted.
const COrder& COrders::Add(const COrder& order) {
  auto& orders = m_orders.Edit();
  orders.push_back(order);
  m_sorted = false;
  return orders.back();
}

const COrder& COrders::Add(COrder&& order) {
  auto& orders = m_orders.Edit();
  orders.push_back(std::move(order));
  m_sorted = false;
  return orders.back();
}

void COrders::AddAll(std::vector<COrder>&& orders) {
  if (orders.empty()) return;
  if (m_orders.IsEmpty()) {
    // An empty table takes the whole vector over instead of moving the orders one by one.
    m_orders.Assign(std::move(orders));
  } else {
    auto& held = m_orders.Edit();
    held.reserve(held.size() + orders.size());
    for (COrder& order : orders) held.push_back(std::move(order));
  }
  // Either way the caller's vector ends up empty rather than full of moved-from orders.
  orders.clear();
  m_sorted = false;
}

void COrders::Reserve(size_t count) {
  auto& orders = m_orders.Edit();
  if (count > orders.size()) orders.reserve(count);
}

void COrders::Clear() {
  m_orders.Clear();
  m_sorted = false;
}

std::vector<COrder> COrders::Release() {
  std::vector<COrder> orders = m_orders.Release();
  m_itemIndex.reset();
  m_itemIndexPending = false;
  m_sorted = false;
  return orders;
}

// Every lookup by key or position comes through here, and returns at once while m_sorted is set.
// Whatever changes the number or place of orders must therefore clear that flag.
void COrders::Sort() {
  if (m_sorted) return;
  // Orders read from a job come in their order already: seen strictly increasing, they are
  // left as they are, as the sort would leave them.
  bool inOrder = true;
  {
    const auto& orders = m_orders.Items();
    // Equal neighbours count as out of order too: std::sort promises nothing about their order, so
    // only a strict run may skip it.
    for (size_t i = 1; i < orders.size() && inOrder; ++i) inOrder = OrderLess(orders[i - 1], orders[i]);
  }
  if (!inOrder) {
    // Positions are sorted and each order then moved once: an order is large to swap. The sort
    // sees the same comparisons as over the orders, so equal orders end up as they would there.
    auto& orders = m_orders.Edit();
    // After the sort, sorted[i] is the old position of the order that belongs at i. Keys C, A, B
    // give {1, 2, 0}.
    std::vector<size_t> sorted(orders.size());
    for (size_t i = 0; i < sorted.size(); ++i) sorted[i] = i;
    std::sort(sorted.begin(), sorted.end(),
              [&orders](size_t a, size_t b) { return OrderLess(orders[a], orders[b]); });
    // Each cycle of the permutation is walked with one order held aside; no second list is made.
    for (size_t start = 0; start < sorted.size(); ++start) {
      if (sorted[start] == start) continue;
      // With C, A, B and {1, 2, 0}, C is held aside, A moves to 0, B to 1, and C goes into the gap
      // at 2. Each place filled gets its own number in sorted, so later starts on the same cycle
      // are skipped.
      COrder held = std::move(orders[start]);
      size_t at = start;
      while (sorted[at] != start) {
        const size_t from = sorted[at];
        orders[at] = std::move(orders[from]);
        sorted[at] = at;
        at = from;
      }
      orders[at] = std::move(held);
      sorted[at] = at;
    }
  }
  // The orders may have moved, so old positions are void. The new index waits until an item is
  // asked for.
  m_itemIndex.reset();
  m_itemIndexPending = true;
  m_sorted = true;
}

// Maps each item key to its order and its place there, counted in the current sorted list. If a
// key occurs more than once, the last item in that order overwrites the earlier ones.
void COrders::BuildItemIndex() {
  auto index = std::make_shared<std::map<CString, ItemPlace>>();
  int32_t orderPosition = 0;
  for (const COrder& order : m_orders) {
    int32_t position = 0;
    for (const COrderItem& item : order.m_items) {
      ItemPlace& place = (*index)[item.OrderItemKey];
      place.OrderKey = order.OrderKey;
      place.OrderPosition = orderPosition;
      place.Position = position++;
    }
    ++orderPosition;
  }
  // The index is put in place only when complete; an exception before this leaves it pending, to
  // be tried again.
  m_itemIndex = std::move(index);
  m_itemIndexPending = false;
}

// The binary search works because OrderLess compares the order key first. Where several orders
// share the key, the first is returned, which is the one with the lowest source category.
int32_t COrders::IndexOf(const CString& orderKey) {
  Sort();
  const auto& orders = m_orders.Items();
  const auto at =
      std::lower_bound(orders.begin(), orders.end(), orderKey,
                       [](const COrder& order, const CString& key) { return order.OrderKey < key; });
  if (at == orders.end() || at->OrderKey != orderKey) return -1;
  return int32_t(at - orders.begin());
}

const COrder& COrders::Find(const CString& orderKey) {
  const int32_t at = IndexOf(orderKey);
  return at < 0 ? EmptyOrder() : m_orders[size_t(at)];
}

// The position counts in sorted order, so one obtained before an Add or Remove may name another
// order afterwards.
const COrder& COrders::At(int32_t position) {
  Sort();
  return m_orders[size_t(position)];
}

void COrders::Remove(const CString& orderKey) {
  const int32_t at = IndexOf(orderKey);
  if (at >= 0) {
    auto& orders = m_orders.Edit();
    orders.erase(orders.begin() + at);
  }
  // The rest is still in order, but the items of later orders have moved up by one. Clearing the
  // flag makes the next Sort drop the index; its check then finds the orders sorted and moves
  // nothing.
  m_sorted = false;
}

// Erases from the list as it stands, without sorting first. The position has to come from a call
// that sorted, such as IndexOf, with no change in between.
void COrders::RemoveAt(int32_t position) {
  auto& orders = m_orders.Edit();
  orders.erase(orders.begin() + position);
  m_sorted = false;
}

// Returns a copy, so changes to it reach the table only through SetItem. An unknown key gives a
// default item.
COrderItem COrders::GetItem(const CString& orderItemKey) {
  Sort();
  // Built at the first item lookup after a sort, so a table searched only by order never pays for
  // it.
  if (m_itemIndexPending) BuildItemIndex();
  // A new table is sorted before it has an index.
  if (!m_itemIndex) return COrderItem();
  const auto place = m_itemIndex->find(orderItemKey);
  if (place == m_itemIndex->end()) return COrderItem();
  return m_orders[size_t(place->second.OrderPosition)].m_items[size_t(place->second.Position)];
}

void COrders::SetItem(const CString& orderItemKey, const COrderItem& item) {
  Sort();
  if (m_itemIndexPending) BuildItemIndex();
  // Without an index, or with a key it lacks, the call changes nothing and does not report it.
  if (!m_itemIndex) return;
  const auto place = m_itemIndex->find(orderItemKey);
  if (place == m_itemIndex->end()) return;
  // The index holds positions and not pointers, so it stays good even if Edit gives the list new
  // storage. Neither sort order nor index is renewed: the new item is found under the key given
  // here.
  COrder& order = m_orders.Edit()[size_t(place->second.OrderPosition)];
  order.m_items.Edit()[size_t(place->second.Position)] = item;
}

void ReadOrders(Archive& archive, COrders& orders) {
  // The old orders go before anything is read. If reading fails part way, the table keeps the
  // orders completed until then.
  orders.Clear();
  // While the cursor lives it keeps its own place in the archive, so all reads have to go through
  // it. Its destructor moves the archive on to where it stopped.
  CArchiveCursor ar(archive);
  const int version = TableVersion(ar.ReadSchema());
  const int32_t count = ReadLong(ar);
  // The smallest order of any version is more than this many bytes.
  orders.Reserve(ar.ReservableCount(count, 48));
  for (int32_t i = 0; i < count; ++i) orders.Add(ReadOrder(ar, version));
}

// Writes the orders as the list holds them at the moment; the table is const here, so it is not
// sorted first.
void WriteOrders(Archive& ar, const COrders& orders) {
  ar.WriteSchema(kWrittenTableSchema);
  ar.WriteLong(orders.Count());
  for (const COrder& order : orders.Orders()) WriteOrder(ar, order);
}

// Entry for callers that hold a plain archive: the cursor ends with the call, leaving the archive
// just behind the record.
void ReadOrderItemIdentification(Archive& archive, COrderItemIdentifiyPtr& identification) {
  CArchiveCursor ar(archive);
  ReadIdentification(ar, identification);
}

namespace {

void ReadIdentification(CArchiveCursor& ar, COrderItemIdentifiyPtr& identification) {
  ReadEntrySchema(ar);
  const int16_t kind = ReadShort(ar);
  // Reset once the kind is known: a bad schema leaves the old identification, while a failure in
  // the texts below leaves none.
  identification.reset();
  switch (kind) {
    case OBJECT_KIND_FOLDER: {
      // Declarators are initialised in turn, so the texts are read in stored order. Read as
      // arguments of make_shared, they could be read in any order.
      CString name = ReadText(ar), id = ReadText(ar), folder = ReadText(ar), extra = ReadText(ar);
      identification = std::make_shared<COrderItemIdentifiyFolder>(name, id, folder, extra);
      break;
    }
    case OBJECT_KIND_SUBJECT: {
      CString last = ReadText(ar), first = ReadText(ar), id = ReadText(ar), folder = ReadText(ar),
              extra = ReadText(ar);
      identification = std::make_shared<COrderItemIdentifiySubject>(last, first, id, folder, extra);
      break;
    }
    case OBJECT_KIND_FAMILY: {
      CString name = ReadText(ar), members = ReadText(ar), id = ReadText(ar), folder = ReadText(ar),
              extra = ReadText(ar);
      identification = std::make_shared<COrderItemIdentifiyFamily>(name, members, id, folder, extra);
      break;
    }
    default:
      break;  // no identification, and nothing more of it is stored
  }
}

}  // namespace

// The kind goes first, since ReadIdentification uses it to decide how many texts follow. The lists
// of pointers below fix the order of those texts and must match the reads for the same kind. An
// object of none of the three types is stored as schema and kind alone.
void WriteOrderItemIdentification(Archive& ar, const COrderItemIdentifiyObject& identification) {
  ar.WriteSchema(kEntrySchema);
  ar.WriteWord(WORD(identification.Kind()));
  if (const auto* s = dynamic_cast<const COrderItemIdentifiySubject*>(&identification)) {
    for (const CString* t : {&s->Lastname, &s->Firstname, &s->ID, &s->Folder, &s->Extra}) ar.WriteString(*t);
  } else if (const auto* f = dynamic_cast<const COrderItemIdentifiyFamily*>(&identification)) {
    for (const CString* t : {&f->Name, &f->Members, &f->ID, &f->Folder, &f->Extra}) ar.WriteString(*t);
  } else if (const auto* d = dynamic_cast<const COrderItemIdentifiyFolder*>(&identification)) {
    for (const CString* t : {&d->Name, &d->ID, &d->Folder, &d->Extra}) ar.WriteString(*t);
  }
}
