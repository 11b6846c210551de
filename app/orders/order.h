// Orders with their items, components and images, and the job file's order table.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "core/objectid.h"
#include "oleaut/oleauto.h"
#include "orders/orderitemidentify.h"
#include "orders/sharedlist.h"
#include "win32/cstring.h"

class Archive;

struct COrderComponentImage {
  int32_t Sequence = 0;
  CString ImageKey;
  CString BackgroundKey;

  COrderComponentImage() = default;
  COrderComponentImage(int32_t sequence, const CString& imageKey, const CString& backgroundKey)
      : Sequence(sequence), ImageKey(imageKey), BackgroundKey(backgroundKey) {}
  friend bool operator==(const COrderComponentImage&, const COrderComponentImage&) = default;
};

// h = h * 33 + c over the UTF-16 units, wrapping at 32 bits.
uint32_t OrderStringHash(const CString& text);

// The sequence does not enter the hash, so images differing only in it share a bucket.
struct COrderComponentImageHash {
  size_t operator()(const COrderComponentImage& image) const {
    return OrderStringHash(image.ImageKey) ^ OrderStringHash(image.BackgroundKey);
  }
};

struct COrderComponent {
  CString ProductKey, Code, Description, ProductOptions, TemplateCode;
  CSharedList<COrderComponentImage> m_images;
  int32_t Copies = 0;
  int32_t DigitalDPI = 0;

  COrderComponent() = default;
  COrderComponent(const CString& productKey, const CString& code, const CString& description,
                  const CString& productOptions, const CString& templateCode,
                  const CSharedList<COrderComponentImage>& images, int32_t copies, int32_t digitalDPI)
      : ProductKey(productKey),
        Code(code),
        Description(description),
        ProductOptions(productOptions),
        TemplateCode(templateCode),
        m_images(images),
        Copies(copies),
        DigitalDPI(digitalDPI) {}
  friend bool operator==(const COrderComponent&, const COrderComponent&) = default;
};

struct COrderItemContact {
  CString Name, Phone, Email, Notes;
  bool IsEmpty() const { return Name.IsEmpty() && Phone.IsEmpty() && Email.IsEmpty() && Notes.IsEmpty(); }
  friend bool operator==(const COrderItemContact&, const COrderItemContact&) = default;
};

// Item text names compare without regard to case.
struct CTextNameLess {
  bool operator()(const CString& a, const CString& b) const { return a.CompareNoCase(b) < 0; }
};
using COrderItemTexts = std::map<CString, CString, CTextNameLess>;

// Owner kinds of an order item (not the document's object kinds).
enum OrderItemOwner {
  ORDER_OWNER_NONE = -1,
  ORDER_OWNER_SUBJECT = 0,
  ORDER_OWNER_FOLDER = 1,
  ORDER_OWNER_TICKET = 2,
  ORDER_OWNER_JOB = 3,
  ORDER_OWNER_FAMILY = 4,
};

class COrderItem {
 public:
  COrderItem() = default;
  COrderItem(const CString& orderItemKey, const CString& orderKey, int32_t ownerKind, const CString& ownerKey,
             const CString& offerKey, const CString& packageKey, const CString& code, const CString& name,
             const CString& packageQualifier, const CString& packageOptions, int32_t copies);

  // Every component's images, each once; in no particular order.
  std::vector<COrderComponentImage> GetAllImages() const;
  // The images that every component has; none without components.
  std::vector<COrderComponentImage> GetCommonImages() const;
  const COrderItemIdentifiyObject& Identification() const { return IdentificationOf(m_identification); }

  friend bool operator==(const COrderItem& a, const COrderItem& b);

  CString OrderItemKey;
  CString OrderKey;
  int32_t m_ownerKind = ORDER_OWNER_NONE;
  CString m_ownerKey;
  CString OfferKey;
  CString PackageKey, Code, Name;
  CString PackageQualifier;
  CString PackageOptions;
  int32_t Copies = 0;
  double Cost = 0;
  CObjectID PreOrderID;
  CSharedList<COrderComponent> m_components;
  COrderItemTexts m_texts;
  int32_t Status = -1;
  COrderItemContact m_contact;
  COrderItemIdentifiyPtr m_identification;
};

struct COrderSurcharge {
  CString Code;
  double Amount = 0;
  friend bool operator==(const COrderSurcharge&, const COrderSurcharge&) = default;
};

struct COrderTax {
  CString Type;
  double TaxRate = 0, ExTaxAmount = 0, TaxAmount = 0;
  friend bool operator==(const COrderTax&, const COrderTax&) = default;
};

// Where an order came from.
enum OrderSource {
  ORDER_SOURCE_NONE = -1,
  ORDER_SOURCE_PAPER = 0,
  ORDER_SOURCE_ONLINE_PREORDER = 1,
  ORDER_SOURCE_ONLINE_FULFIL = 2,
  ORDER_SOURCE_FRONTEND_PREORDER = 3,
  ORDER_SOURCE_FRONTEND_FULFIL = 4,
};

class COrder {
 public:
  // The empty order.
  COrder() = default;
  COrder(int32_t source, DATE orderDate, const CString& orderKey, const CString& customerKey,
         const CTypedObjectID& customer);

  // Surcharge and tax included are not part of the cost.
  double GetCost() const;
  // 0 paper, 1 online, 2 front end.
  int32_t GetSourceCategory() const;
  // 1 pre-order, 2 order to fulfil.
  int32_t GetSourceVariant() const;
  std::vector<CString> GetItemKeys() const;

  friend bool operator==(const COrder& a, const COrder& b) = default;

  int32_t Source = ORDER_SOURCE_NONE;
  DATE OrderDate = 0;
  CString OrderKey;
  CTypedObjectID m_customer;
  CTypedObjectID m_owner;
  CString CustomerKey;
  CString Language;
  double ProductsCost = 0, OptionsCost = 0, Discount = 0, Deductions = 0, PostageCost = 0, Surcharge = 0,
         Tax = 0, TaxIncluded = 0, CcSurcharge = 0;
  CString Currency, Firstname, Lastname, Address, City, State, Postal, Country, CountryCode,
      DeliveryOptionCode, Email, Notes;
  int16_t Paid = 0;
  // Never logged or shown; the table writer masks it (see MaskCardNumber).
  CString PmtMethod, PmtReference, PmtCcType, PmtCcNumber;
  double PmtAmount = 0;
  CString PmtCurrency, PmtFailureReason;
  int16_t Existence = 0;
  CSharedList<COrderSurcharge> m_surcharges;
  CSharedList<COrderTax> m_taxes;
  CSharedList<COrderItem> m_items;
  CObjectID PreOrderSetID;
};

// A card number as it may be stored: every character but the last four becomes "*"; four
// characters or fewer stay as they are.
CString MaskCardNumber(const CString& number);

// All orders of a job, sorted and indexed lazily on the first keyed or positioned access after
// a change.
class COrders {
 public:
  // The order is kept by its place in the sorted list as well as its key: orders may share a key,
  // and the item must be found in the order that holds it.
  struct ItemPlace {
    CString OrderKey;
    int32_t OrderPosition = 0;
    int32_t Position = 0;
  };

  // A new table is empty and sorted.
  const COrder& Add(const COrder& order);
  const COrder& Add(COrder&& order);
  // As Add of each in turn; an empty table takes the list whole.
  void AddAll(std::vector<COrder>&& orders);
  // Room for that many orders, so that a long table is not moved as it grows.
  void Reserve(size_t count);
  int32_t Count() const { return m_orders.Count(); }
  void Clear();
  void Sort();
  // -1 when no order has exactly that key.
  int32_t IndexOf(const CString& orderKey);
  // The first order of that key in sort order, or the shared empty order.
  const COrder& Find(const CString& orderKey);
  // 0 <= position < Count().
  const COrder& At(int32_t position);
  void Remove(const CString& orderKey);
  // A position of the list as it stands, sorted or not.
  void RemoveAt(int32_t position);
  // A default item when the key is not indexed. The item index names the last order (in sort
  // order) holding the key.
  COrderItem GetItem(const CString& orderItemKey);
  // Replaces an indexed item in place; unknown keys change nothing.
  void SetItem(const CString& orderItemKey, const COrderItem& item);

  bool IsSorted() const { return m_sorted; }
  // The orders in list order, without sorting.
  const std::vector<COrder>& Orders() const { return m_orders.Items(); }
  // Empties the table and hands over its orders in list order, without copying them where no
  // other table shares them.
  std::vector<COrder> Release();

  static const COrder& EmptyOrder();

 private:
  CSharedList<COrder> m_orders;
  // Built on the first look-up by item key after a sort, from the orders as sorted.
  void BuildItemIndex();

  std::shared_ptr<const std::map<CString, ItemPlace>> m_itemIndex;
  bool m_sorted = true;
  bool m_itemIndexPending = false;
};

// The order table as the job file stores it, all versions; the reader keeps the orders read
// before a failure.
void ReadOrders(Archive& ar, COrders& orders);
// Version 10 in list order, card numbers masked.
void WriteOrders(Archive& ar, const COrders& orders);

// One item's identification, as stored inside an order item.
void ReadOrderItemIdentification(Archive& ar, COrderItemIdentifiyPtr& identification);
void WriteOrderItemIdentification(Archive& ar, const COrderItemIdentifiyObject& identification);
