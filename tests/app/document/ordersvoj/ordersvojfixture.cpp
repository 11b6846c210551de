/*
 * Builds the job that the orders tests start from and lets them change its compound file
 * underneath the back end. Setup goes through the back end's ordinary calls and keeps the new ids
 * in the members for the tests. PutStream and RemoveElement work on the storage the back end holds
 * open, so what it has already loaded stays as it was until Reopen puts a new back end in its
 * place. Items and PaperOrder just build values and touch no job.
 */
#include "ordersvojfixture.h"

#include "document/detailsfields.h"

namespace ordersvoj {

bool OrdersJob::Setup() {
  if (!Open()) return false;
  CDetailFields fields;
  // The texts of identification candidates are put together from these fields: Anna's L, F and U
  // give "Smith, Anna (1234)".
  const std::pair<const char16_t*, const char16_t*> names[] = {
      {u"L", u"lastname"}, {u"F", u"firstname"}, {u"U", u"id"}};
  for (const auto& [id, name] : names) {
    CDetailField field;
    field.ID = id;
    field.Name = name;
    fields.Add(field);
  }
  Voj().SetSubjectFieldSet(fields);
  folder = Voj().AddFolderWithDetails(CString(), u"5B", CDetailValues());
  CDetailValues a;
  a.SetValue(u"L", _variant_t(u"Smith"));
  a.SetValue(u"F", _variant_t(u"Anna"));
  a.SetValue(u"U", _variant_t(u"1234"));
  anna = Voj().AddItemWithDetails(folder, u"Anna Smith", a);
  CDetailValues b;
  b.SetValue(u"L", _variant_t(u"Smyth"));
  b.SetValue(u"F", _variant_t(u"Bob"));
  // Bob has neither an id value nor a folder, so his text shows empty brackets: "Smyth, Bob ()
  // []".
  bob = Voj().AddItemWithDetails(CString(), u"Bob Smyth", b);
  family = Voj().AddFamilyWithDetails(CString(), CString(), u"Smiths", CDetailValues());
  return true;
}

void OrdersJob::PutStream(const char16_t* storage, const char16_t* stream,
                          const std::function<void(Archive&)>& write) {
  CComPtr<IStorage> child = backEnd->OpenStorage(backEnd->storage, storage, true);
  CComPtr<IStream> target = backEnd->OpenStream(child, stream, true);
  ArchiveStream ar(target);
  write(ar);
  // Cuts off what is left of a longer earlier stream, so it has to come after the writing.
  ar.Truncate();
  // The child is committed before the root: in transacted storages a child's changes reach its
  // parent with its own commit, and the root's commit then takes them to the file.
  child->Commit(STGC_DEFAULT);
  backEnd->storage->Commit(STGC_DEFAULT);
}

void OrdersJob::RemoveElement(const char16_t* name) {
  CTheDocumentVOJ::DestroyChildElement(backEnd->storage, name);
  backEnd->storage->Commit(STGC_DEFAULT);
}

bool OrdersJob::Reopen() {
  // Has to come before the close, so that there is nothing to save over streams a test has put in.
  backEnd->SetModified(false);
  backEnd->CloseDocument();
  auto impl = std::make_shared<CTheDocumentVOJ>(document.get());
  // The fixture keeps a bare pointer for its own calls; the shared pointer given to the document
  // is what keeps the new back end alive.
  backEnd = impl.get();
  document->SetImpl(impl);
  return backEnd->OpenDocument(CString(file.u16string().c_str()), 0);
}

CPreOrderItems Items(std::initializer_list<const char16_t*> packageCodes, int32_t copies) {
  CPreOrderItems items;
  // The same number of copies goes to each code in the list.
  for (const char16_t* code : packageCodes) items.emplace_back(CString(), code, CString(), copies);
  return items;
}

COrder PaperOrder(const CString& key, const CTypedObjectID& customer, const CString& setID,
                  std::initializer_list<std::pair<const char16_t*, const char16_t*>> items) {
  COrder order(ORDER_SOURCE_PAPER, 45000.0, key, CString(), customer);
  order.PreOrderSetID = setID;
  for (const auto& [itemKey, ownerKey] : items) {
    // Each item gets the order's key and is marked as owned by a subject, whatever the owner key
    // names.
    COrderItem item(itemKey, key, ORDER_OWNER_SUBJECT, ownerKey, CString(), u"PK", u"A", u"Name", CString(),
                    CString(), 1);
    item.Copies = 1;
    order.m_items.Append(item);
  }
  return order;
}

}  // namespace ordersvoj
