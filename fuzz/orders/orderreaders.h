// The order records' readers, each with its writer where one exists, in the order the orders
// harness's first byte selects them. The seed maker writes through the same table.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "core/archive.h"
#include "orders/offer.h"
#include "orders/order.h"
#include "orders/packages.h"
#include "orders/payments.h"
#include "orders/preorder.h"

namespace fuzz {

// A read value behind a common face, so the harness can read, write and read again any of them.
struct OrderValue {
  virtual ~OrderValue() = default;
  virtual void Read(Archive& ar) = 0;
  // Values without a writer are only read and used.
  virtual bool Writable() const { return true; }
  virtual void Write(Archive& ar) const = 0;
  // What callers do with a value once read (sorting, lookups, folding).
  virtual void Use() const {}
};

template <class T, auto ReadFn, auto WriteFn>
struct OrderModel : OrderValue {
  T value{};
  void Read(Archive& ar) override { ReadFn(ar, value); }
  void Write(Archive& ar) const override { WriteFn(ar, value); }
};

inline void UsePreOrderItems(const CPreOrderItems& items) {
  for (const CPreOrderItem& folded : FoldPreOrderContents(items)) {
    for (int32_t kind = 0; kind <= 4; ++kind) folded.GetKindText(kind);
  }
  for (const CPreOrderItem& item : items) {
    item.GetOptionsText();
    for (const CPreOrderContent& content : item.m_contents)
      for (int n = -1; n < 4; ++n) content.GetField(n);
  }
  for (int32_t kind = 1; kind <= 3; ++kind) TotalPreOrderCopies(items, kind);
  EqualPreOrderItems(items, items);
}

struct Orders final : OrderValue {
  // Lookups sort and index the table, so the value is kept as read and used on a copy.
  COrders value;
  void Read(Archive& ar) override { ReadOrders(ar, value); }
  void Write(Archive& ar) const override { WriteOrders(ar, value); }
  void Use() const override {
    COrders table = value;
    for (int32_t i = 0; i < table.Count(); ++i) {
      const COrder& order = table.At(i);
      order.GetCost();
      order.GetSourceCategory();
      order.GetSourceVariant();
      table.Find(order.OrderKey);
      for (const CString& key : order.GetItemKeys()) {
        const COrderItem item = table.GetItem(key);
        item.GetAllImages();
        item.GetCommonImages();
        item.Identification().IdentityKey();
        item.Identification().DisplayText();
        table.SetItem(key, item);
      }
    }
  }
};

struct Identification final : OrderValue {
  COrderItemIdentifiyPtr value;
  void Read(Archive& ar) override { ReadOrderItemIdentification(ar, value); }
  void Write(Archive& ar) const override { WriteOrderItemIdentification(ar, IdentificationOf(value)); }
  void Use() const override {
    const COrderItemIdentifiyObject& id = IdentificationOf(value);
    id.HasData();
    id.IdentityKey();
    id.DisplayText();
    SameIdentification(value, COrderItemIdentifiyPtr(id.Clone()));
  }
};

struct Offer final : OrderModel<COffer, ReadOffer, WriteOffer> {
  void Use() const override { COffer copy = value; }
};

struct Packages final : OrderValue {
  CPackages value;
  void Read(Archive& ar) override { ReadPackages(ar, value); }
  bool Writable() const override { return false; }
  void Write(Archive&) const override {}
  void Use() const override {
    CPackages copy;
    copy = value;
    for (const CPackages::Package& p : copy.Packages()) {
      copy.GetPackageDescription(p.Code);
      copy.GetPackagePrice(p.Code);
    }
    for (const CPackages::PackPrice& p : copy.PackPrices()) copy.GetPackPrice(p.Code);
  }
};

struct PreOrderItems final : OrderModel<CPreOrderItems, ReadPreOrderItems, WritePreOrderItems> {
  void Use() const override { UsePreOrderItems(value); }
};

struct PreOrderTableMap final : OrderModel<CPreOrderTableMap, ReadPreOrderTableMap, WritePreOrderTableMap> {
  void Use() const override {
    for (const auto& [id, items] : value.Flatten()) UsePreOrderItems(items);
    CPreOrderObjectTable objects;
    objects.MergeKind(2, value);
    objects.Keys();
    // A job keeps the flat form beside the tables; what the writers give for both must be found
    // to agree, or every load would read the flat form again.
    ArchiveMemory tables(256), flat(256);
    WritePreOrderTableMap(tables, value);
    WriteFlattenedPreOrderTable(flat, value);
    if (!StoredFlatFormMatches(tables.GetData(), size_t(tables.GetSize()), flat.GetData(),
                               size_t(flat.GetSize()))) {
      std::fprintf(stderr, "orders fuzz: preorder-table-map: the written flat form is not found to agree\n");
      std::abort();
    }
  }
};

// The options text of a pre-order item, as an Archive string: parsed and formatted again.
struct PreOrderOptions final : OrderValue {
  CPreOrderOptions value;
  void Read(Archive& ar) override {
    CString text;
    ar.ReadString(text);
    value = ParsePreOrderOptions(text);
  }
  void Write(Archive& ar) const override { ar.WriteString(FormatPreOrderOptions(value)); }
};

using MakeOrderValue = std::unique_ptr<OrderValue> (*)();

template <class V>
std::unique_ptr<OrderValue> MakeOrder() {
  return std::make_unique<V>();
}

// Append only: a corpus input's first byte keeps naming the same reader.
inline const std::vector<std::pair<const char*, MakeOrderValue>>& OrderReaders() {
  static const std::vector<std::pair<const char*, MakeOrderValue>> readers = {
      {"orders", MakeOrder<Orders>},
      {"item-identification", MakeOrder<Identification>},
      {"products", MakeOrder<OrderModel<CProducts, ReadProducts, WriteProducts>>},
      {"offer", MakeOrder<Offer>},
      {"payments", MakeOrder<OrderModel<CPayments, ReadPayments, WritePayments>>},
      {"packages", MakeOrder<Packages>},
      {"preorder-items", MakeOrder<PreOrderItems>},
      {"preorder-table", MakeOrder<OrderModel<CPreOrderTable, ReadPreOrderTable, WritePreOrderTable>>},
      {"preorder-table-map", MakeOrder<PreOrderTableMap>},
      {"preorder-set-names",
       MakeOrder<OrderModel<CPreOrderSetNames, ReadPreOrderSetNames, WritePreOrderSetNames>>},
      {"preorder-options", MakeOrder<PreOrderOptions>},
  };
  return readers;
}

}  // namespace fuzz
