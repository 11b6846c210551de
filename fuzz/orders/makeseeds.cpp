// Writes the orders harness's seeds with the program's own writers: one input per reader for an
// empty value, filled values for each, and the order table in every stored version (the older
// ones laid out here field by field, as the reader takes them).
//   fuzz_orders_seeds <corpus folder>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "orders/orderreaders.h"

namespace {

// Set once in main, ahead of the first Save; SaveBytes builds each seed's path from it.
std::filesystem::path g_folder;

// Compares as std::string, since comparing the two char pointers would compare addresses. A name
// that is not in the table ends the program with code 2, so a misspelt reader never yields a seed
// tagged for another one.
size_t IndexOf(const char* name) {
  const auto& readers = fuzz::OrderReaders();
  for (size_t i = 0; i < readers.size(); ++i)
    if (std::string(readers[i].first) == name) return i;
  std::fprintf(stderr, "no reader %s\n", name);
  std::exit(2);
}

// A seed is one byte, the reader's position in OrderReaders(), followed by the archive's bytes
// unchanged. "packages" is the sixth entry, so its seeds start with byte 5. Inserting a reader
// before others would shift the byte of each reader after it.
void SaveBytes(const std::string& file, const char* reader, const ArchiveMemory& ar) {
  std::ofstream out(g_folder / file, std::ios::binary | std::ios::trunc);
  out.put(char(IndexOf(reader)));
  out.write(reinterpret_cast<const char*>(ar.GetData()), std::streamsize(ar.GetSize()));
}

// Each call gets a fresh archive and runs the callback to its end before the file is opened. The
// callback is not kept, so callers may capture locals by reference.
template <class Write>
void Save(const std::string& file, const char* reader, Write&& write) {
  ArchiveMemory ar(4096);
  write(ar);
  SaveBytes(file, reader, ar);
}

// n gives both the key, "I0" for 0, and through n % 3 the kind of identification. The key's last
// character is a digit only for n from 0 to 9.
COrderItem SomeItem(const CString& orderKey, int n) {
  COrderItem item(CString(u"I") + CString(std::u16string(1, char16_t(u'0' + n))), orderKey,
                  ORDER_OWNER_SUBJECT, u"S10", u"OF1", u"P1", u"PK-A", u"Package A", u"8x10",
                  u"<portrait>pose=2</portrait>", 2);
  item.Cost = 12.5;
  item.PreOrderID = u"77";
  auto& components = item.m_components.Edit();
  // The two components differ in length: the first has one image and one copy, the second two
  // images and two copies, its last image without a background.
  for (int c = 0; c < 2; ++c) {
    CSharedList<COrderComponentImage> images;
    images.Append(COrderComponentImage(1, u"IMG1", u"BG1"));
    if (c == 1) images.Append(COrderComponentImage(2, u"IMG2", CString()));
    components.emplace_back(u"PR1", u"C1", u"Print", u"gloss", u"T1", images, 1 + c, 300);
  }
  item.m_texts[u"Name"] = u"Ann Smith";
  item.m_texts[u"Year"] = u"2026";
  item.Status = 1;
  item.m_contact.Name = u"Ann";
  item.m_contact.Email = u"ann@example.invalid";
  // Remainder 0 gives a subject, 1 a family and 2 a folder, so three consecutive values of n cover
  // the three kinds.
  if (n % 3 == 0)
    item.m_identification =
        std::make_shared<COrderItemIdentifiySubject>(u"Smith", u"Ann", u"S10", u"Class 4B", CString());
  else if (n % 3 == 1)
    item.m_identification =
        std::make_shared<COrderItemIdentifiyFamily>(u"Smith", u"Ann, Bob", u"F1", u"Class 4B", u"x");
  else
    item.m_identification =
        std::make_shared<COrderItemIdentifiyFolder>(u"Class 4B", u"1", u"School", CString());
  return item;
}

// The key goes to the order and to each of its items, which keeps the items' order key in step
// with the order they sit in.
COrder SomeOrder(const CString& key, int items) {
  COrder order(ORDER_SOURCE_ONLINE_PREORDER, 46000.5, key, u"CUST1", CTypedObjectID());
  order.Language = u"en";
  order.ProductsCost = 20;
  order.OptionsCost = 3;
  order.Discount = 1;
  order.PostageCost = 4.5;
  order.Tax = 2;
  order.Currency = u"EUR";
  order.Firstname = u"Ann";
  order.Lastname = u"Smith";
  order.City = u"Town";
  order.Paid = 1;
  order.PmtMethod = u"card";
  order.PmtCcNumber = u"4111111111111111";
  // The sum of the amounts above: 20 + 3 - 1 + 4.5 + 2 = 28.5. The surcharge of 5 appended below
  // is not part of it.
  order.PmtAmount = 28.5;
  order.PreOrderSetID = u"5";
  order.Existence = 1;
  order.m_surcharges.Append(COrderSurcharge{u"RUSH", 5});
  // The tax amount follows from the rate: 0.19 * 20 = 3.8.
  order.m_taxes.Append(COrderTax{u"VAT", 0.19, 20, 3.8});
  for (int i = 0; i < items; ++i) order.m_items.Append(SomeItem(key, i));
  return order;
}

// The item as versions 5 to 9 store it (before 7: one image list for the item, after the components).
void WriteOldItem(Archive& ar, int v, const COrderItem& item) {
  // The calls pass no field names, so a value is known by its position alone; swapping two lines
  // here breaks the layout for versions 5 to 9 at once.
  WriteObjectID(ar, item.PreOrderID);
  ar.WriteString(item.OrderItemKey);
  ar.WriteWord(WORD(item.m_ownerKind));
  for (const CString* t : {&item.m_ownerKey, &item.PackageKey, &item.Code, &item.Name, &item.PackageQualifier,
                           &item.PackageOptions})
    ar.WriteString(*t);
  ar.WriteLong(item.Copies);
  ar.WriteDouble(item.Cost);
  // One image list: a count, then a schema word before each entry. Shared by both places a version
  // may put the list.
  auto images = [&](const CSharedList<COrderComponentImage>& list) {
    ar.WriteLong(list.Count());
    for (const COrderComponentImage& image : list) {
      ar.WriteSchema(0x0100);
      ar.WriteLong(image.Sequence);
      ar.WriteString(image.ImageKey);
      ar.WriteString(image.BackgroundKey);
    }
  };
  ar.WriteLong(item.m_components.Count());
  for (const COrderComponent& component : item.m_components) {
    ar.WriteSchema(0x0100);
    ar.WriteString(component.ProductKey);
    ar.WriteString(component.ProductOptions);
    ar.WriteString(component.TemplateCode);
    ar.WriteLong(component.Copies);
    ar.WriteLong(component.DigitalDPI);
    if (v >= 7) images(component.m_images);
  }
  // Before version 7 just the first component's images are kept; for SomeItem that is IMG1 alone.
  // An item without components still writes a count of 0, and the test keeps [0] from being read
  // on an empty list.
  if (v < 7)
    images(item.m_components.IsEmpty() ? CSharedList<COrderComponentImage>() : item.m_components[0].m_images);
  ar.WriteLong(LONG(item.m_texts.size()));
  for (const auto& [name, value] : item.m_texts) {
    ar.WriteSchema(0x0100);
    ar.WriteString(name);
    ar.WriteString(value);
  }
  ar.WriteWord(WORD(item.Status));
  ar.WriteWord(1);
  ar.WriteSchema(0x0100);
  for (const CString* t :
       {&item.m_contact.Name, &item.m_contact.Phone, &item.m_contact.Email, &item.m_contact.Notes})
    ar.WriteString(*t);
  // The current writer serves all the old versions here, so a change to its format also changes
  // these seeds.
  WriteOrderItemIdentification(ar, item.Identification());
}

// An order as version v (1 to 9) stores it.
void WriteOldOrder(Archive& ar, int v, const COrder& o) {
  // The caller has already written the schema word and the order count. Each version test below
  // adds a field at its exact place in the sequence, so a wrong bound shifts everything read after
  // it.
  ar.WriteLong(o.Source);
  ar.WriteDouble(o.OrderDate);
  ar.WriteString(o.OrderKey);
  ar.WriteString(o.CustomerKey);
  if (v >= 9) ar.WriteString(o.Language);
  ar.WriteDouble(o.ProductsCost);
  ar.WriteDouble(o.Discount);
  if (v >= 8) {
    ar.WriteDouble(o.OptionsCost);
    ar.WriteDouble(o.Deductions);
  }
  ar.WriteDouble(o.PostageCost);
  if (v >= 9) ar.WriteDouble(o.Surcharge);
  ar.WriteDouble(o.Tax);
  if (v >= 9) ar.WriteDouble(o.TaxIncluded);
  // Version 1 stores this amount further down, in its own block, and version 2 does not store it
  // at all.
  if (v >= 3) ar.WriteDouble(o.CcSurcharge);
  ar.WriteString(o.Currency);
  ar.WriteLong(0);
  if (v >= 2) {
    ar.WriteString(o.Firstname);
    ar.WriteString(o.Lastname);
  }
  for (const CString* t : {&o.Address, &o.City, &o.State, &o.Postal, &o.Country, &o.CountryCode})
    ar.WriteString(*t);
  if (v >= 4) ar.WriteString(o.DeliveryOptionCode);
  ar.WriteString(o.Notes);
  // Fields of version 1 alone, filled with fixed values because COrder supplies none for them,
  // except the card surcharge that closes the block.
  if (v == 1) {
    ar.WriteString(u"old1");
    ar.WriteString(u"old2");
    ar.WriteWord(1);
    ar.WriteWord(2);
    ar.WriteString(u"old3");
    ar.WriteString(u"old4");
    ar.WriteString(u"old5");
    ar.WriteDouble(o.CcSurcharge);
  }
  ar.WriteWord(WORD(o.Paid));
  ar.WriteString(o.PmtMethod);
  ar.WriteString(o.PmtReference);
  ar.WriteString(o.PmtCcType);
  // The number is masked before it is written, so the full digits set in SomeOrder do not reach
  // these seeds.
  ar.WriteString(MaskCardNumber(o.PmtCcNumber));
  if (v == 1) ar.WriteString(u"old6");
  ar.WriteDouble(o.PmtAmount);
  ar.WriteString(o.PmtCurrency);
  ar.WriteString(o.PmtFailureReason);
  if (v >= 6) WriteObjectID(ar, o.PreOrderSetID);
  if (v >= 9) {
    ar.WriteLong(o.m_surcharges.Count());
    for (const COrderSurcharge& s : o.m_surcharges) {
      ar.WriteSchema(0x0100);
      ar.WriteString(s.Code);
      ar.WriteDouble(s.Amount);
    }
    ar.WriteLong(o.m_taxes.Count());
    for (const COrderTax& t : o.m_taxes) {
      ar.WriteSchema(0x0100);
      ar.WriteString(t.Type);
      ar.WriteDouble(t.TaxRate);
      ar.WriteDouble(t.ExTaxAmount);
      ar.WriteDouble(t.TaxAmount);
    }
  }
  // Versions 1 to 4 end with the payment fields and write no item count, whatever items the order
  // holds.
  if (v >= 5) {
    ar.WriteLong(o.m_items.Count());
    for (const COrderItem& item : o.m_items) WriteOldItem(ar, v, item);
  }
}

// One item with options and contents, one with neither. Bare commas separate the option fields, so
// the comma inside the view value is written as an entity. The content texts have three and two
// parts between percent signs.
CPreOrderItems SomePreOrderItems() {
  CPreOrderItems items;
  CPreOrderItem item(u"second", u"PK-A",
                     u"<portrait>item-key=K1,pose=2,view=a&amp;b&comma;c</portrait><group>subtype=G</group>",
                     2);
  item.m_contents.Append(CPreOrderContent{PREORDER_KIND_PORTRAIT, u"K1%3%front", 1});
  item.m_contents.Append(CPreOrderContent{PREORDER_KIND_COMPOSITE, u"C%v2", 2});
  items.push_back(item);
  items.push_back(CPreOrderItem(CString(), u"PK-B", CString(), 1));
  return items;
}

// A presence byte, then eight bytes, lowest first, only when a price exists. 125000 is 0x1E848 and
// gives 48 E8 01 00 00 00 00 00. The unsigned cast keeps the shift well defined for negative
// amounts.
void WritePrice(Archive& ar, bool has, LONGLONG units) {
  ar.WriteByte(has ? 1 : 0);
  if (has)
    for (int i = 0; i < 8; ++i) ar.WriteByte(BYTE(uint64_t(units) >> (8 * i)));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  g_folder = argv[1];
  std::filesystem::create_directories(g_folder);

  const auto& readers = fuzz::OrderReaders();
  // Writes a default-constructed value for each reader. "packages" reports that it is not writable
  // and is skipped, so its seeds are laid out by hand below.
  for (size_t i = 0; i < readers.size(); ++i) {
    auto value = readers[i].second();
    if (!value->Writable()) continue;
    Save(std::string(readers[i].first) + "-empty", readers[i].first, [&](Archive& ar) { value->Write(ar); });
  }

  COrders orders;
  // The keys are added out of order, and item key I0 occurs in both orders. The three items of O2
  // bring one identification of each kind.
  orders.Add(SomeOrder(u"O2", 3));
  orders.Add(SomeOrder(u"O1", 1));
  Save("orders-v10", "orders", [&](Archive& ar) { WriteOrders(ar, orders); });
  for (int v = 1; v <= 9; ++v) {
    Save("orders-v" + std::to_string(v), "orders", [&](Archive& ar) {
      // The version sits in the high byte: 9 gives 0x0900. The count of one order follows.
      ar.WriteSchema(WORD(v == 1 ? 0x0100 : v << 8));
      ar.WriteLong(1);
      WriteOldOrder(ar, v, SomeOrder(u"O1", 2));
    });
  }

  for (int n = 0; n < 3; ++n)
    Save("item-identification-" + std::to_string(n), "item-identification",
         [&](Archive& ar) { WriteOrderItemIdentification(ar, SomeItem(u"O1", n).Identification()); });

  CProducts products;
  products.Append(CProduct{u"PR1", u"C1", u"Print 8x10", 1, 2, u"gloss", u"v1", 3, u"T1", u"sp"});
  products.Append(CProduct{u"PR2", u"C2", u"Digital", 4, 0, CString(), CString(), 0, CString(), CString()});
  Save("products", "products", [&](Archive& ar) { WriteProducts(ar, products); });

  COffer offer;
  offer.Valid = true;
  offer.OfferKey = u"OF1";
  offer.Code = u"FALL";
  offer.Description = u"Fall pictures";
  offer.Currency = u"EUR";
  COfferPackage package{u"P1", u"PK-A", u"Package A", {}};
  COfferPackageProduct product;
  // The cast assigns just the CProduct part; the fields that belong to the package's product are
  // set next.
  static_cast<CProduct&>(product) = products[0];
  product.Target = 2;
  product.Copies = 3;
  product.DigitalDPI = 300;
  package.Products.push_back(product);
  offer.AddPackage(package);
  offer.AddPackage(COfferPackage{u"P2", u"PK-B", u"Package B", {}});
  Save("offer", "offer", [&](Archive& ar) { WriteOffer(ar, offer); });

  CPayments payments;
  payments.SetPrePaid(true);
  payments.SetPaid(u"10", false);
  payments.SetPaid(u"11", false);
  payments.SetComment(u"10", u"Pays on Friday");
  Save("payments", "payments", [&](Archive& ar) { WritePayments(ar, payments); });

  // Two packages, one with a price and one without, then a counted list with one pack price, then
  // two closing prices, the last absent.
  Save("packages", "packages", [&](Archive& ar) {
    ar.WriteSchema(0x0100);
    ar.WriteLong(2);
    ar.WriteString(u"PK-A");
    ar.WriteString(u"Package A");
    WritePrice(ar, true, 125000);
    ar.WriteString(u"PK-B");
    ar.WriteString(u"Package B");
    WritePrice(ar, false, 0);
    ar.WriteLong(1);
    ar.WriteString(u"4x6");
    WritePrice(ar, true, 25000);
    WritePrice(ar, true, 99000);
    WritePrice(ar, false, 0);
  });
  // The two codes differ only in case, so a lookup that ignores case sees the same package twice.
  Save("packages-duplicate", "packages", [&](Archive& ar) {
    ar.WriteSchema(0x0100);
    ar.WriteLong(2);
    for (const char16_t* code : {u"PK-A", u"pk-a"}) {
      ar.WriteString(code);
      ar.WriteString(u"Package");
      WritePrice(ar, true, 10000);
    }
    ar.WriteLong(0);
    WritePrice(ar, false, 0);
    WritePrice(ar, false, 0);
  });

  const CPreOrderItems items = SomePreOrderItems();
  Save("preorder-items", "preorder-items", [&](Archive& ar) { WritePreOrderItems(ar, items); });
  // The schema 0x0100 layout written by hand: the item has a package code and one portrait
  // content, but no options text.
  Save("preorder-items-schema1", "preorder-items", [&](Archive& ar) {
    ar.WriteSchema(0x0100);
    ar.WriteLong(1);
    ar.WriteString(u"PK-A");
    ar.WriteLong(1);
    ar.WriteLong(PREORDER_KIND_PORTRAIT);
    ar.WriteString(u"PK-A%2%front");
    ar.WriteLong(3);
  });
  // Empty values sit inside filled ones: set 11 has no items, and entry 12 of the map below has an
  // empty table.
  CPreOrderTable table;
  table.Set(u"10", items);
  table.Set(u"11", CPreOrderItems{});
  Save("preorder-table", "preorder-table", [&](Archive& ar) { WritePreOrderTable(ar, table); });
  CPreOrderTableMap map;
  map.Set(u"10", table);
  map.Set(u"12", CPreOrderTable());
  Save("preorder-table-map", "preorder-table-map", [&](Archive& ar) { WritePreOrderTableMap(ar, map); });
  CPreOrderSetNames names{{u"1", u"Fall set"}, {u"2", u"Spring"}};
  Save("preorder-set-names", "preorder-set-names", [&](Archive& ar) { WritePreOrderSetNames(ar, names); });
  // PreOrderOptions reads a single string with no schema word. Writing the text directly, not
  // through FormatPreOrderOptions, keeps the leading space, the line break and the entities
  // exactly as typed.
  Save("preorder-options", "preorder-options", [&](Archive& ar) {
    ar.WriteString(
        u" <portrait>item-key=K1,pose=2</portrait>\n<composite>subtype=A&lt;B,version=&comma;x</composite>");
  });
  return 0;
}
