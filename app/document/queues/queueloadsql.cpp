// One pack page of the job database read in one statement into the back end's entry cache.
#include <cstdlib>

#include "core/sql/mysql.h"
#include "document/queues/queueevents.h"
#include "document/queues/queuesstatesql.h"
#include "document/queues/queuetextsql.h"
#include "win32/codepage.h"

namespace {

// Columns of the page statement.
enum QueueLoadColumn {
  // Each value is the cell's zero-based place in the select list of kQueueLoadStatementText, so a
  // column added or moved there shifts the numbers after it here. Joined tables read as a block
  // have just their first column named, and the code adds an offset to reach the rest.
  QL_QUEUE = 0,
  QL_CREATED = 1,
  QL_LAYOUT = 2,
  QL_ITEM = 3,
  QL_HELD = 4,
  QL_PRINTER_PAGE = 5,
  QL_COPIES = 6,
  QL_PRINTER_STATUS = 7,
  QL_DIGITAL_PAGE = 8,
  QL_DPI = 9,
  QL_SIZE1 = 10,
  QL_SIZE2 = 11,
  QL_EMAIL = 12,
  QL_DIGITAL_STATUS = 13,
  QL_PACKAGE_CODE = 14,
  QL_PACKAGE_NAME = 15,
  QL_PRODUCT_CODE = 16,
  QL_PRODUCT_DESCRIPTION = 17,
  QL_SOURCE = 18,
  QL_PREORDER = 19,
  QL_PREORDER_SET = 20,
  QL_ORDER_KEY = 21,
  QL_ORDER_CUSTOMER = 22,
  QL_ORDER_DATE = 23,
  QL_DELIVERY_CODE = 24,
  QL_ORDER_ITEM_KEY = 25,
  QL_OWNER_CUSTOMER = 26,
  QL_OWNER_TICKET = 27,
  // Subjects, families and folders share one seven-column shape: page key, sequence, id, pose,
  // view, image, background. With base 31 the sequence is 32 and the id 33, and the next block
  // starts at 38. The loader's loop over the three kinds relies on this.
  QL_SUBJECTS = 31,
  QL_FAMILIES = 38,
  QL_FOLDERS = 45,
  QL_IMAGES = 52,
  // The sheet block fills 55 to 67, but the loader tests just its page key, to learn whether the
  // page has a sheet.
  QL_SHEET = 55,
  QL_GROUP = 68,
  QL_COMPOSITE = 73,
  QL_PAGE_TEXTS = 78,
  QL_ITEM_TEXTS = 79,
  QL_PRINTER = 80,
  QL_PRINTER_NAME = 81,
  QL_PRINTER_FAMILY = 82,
  QL_PRINTER_FAMILY_NAME = 83,
  // The number of columns selected, which sizes QueueLoadRow::cells and bounds the loop that reads
  // them.
  QL_COLUMNS = 84,
};

// Left joins keep the page's row when it has no order, owner or parts, and a page with several
// list members yields a row for each. The two text subqueries pack names and values as
// name:value|name:value, so a colon in a name and a bar in a value are replaced first: name "a:b"
// with value "x|y" becomes "a&colon;b:x&upright;y". IFNULL keeps a text without a value, since
// CONCAT with NULL is NULL and GROUP_CONCAT skips it.
const char kQueueLoadStatementText[] =
    "SELECT QueueID,Pages.Created,Layout,Item,IsHeld,PrinterPages.PackPageID,PrinterPages.CopiesRequired,"
    "PrinterPages.Status,DigitalPages.PackPageID,DigitalPages.DPI,DigitalPages.Size1,DigitalPages.Size2,"
    "DigitalPages.Email,DigitalPages.Status,Packages.Code,Packages.Name,Products.Code,Products.Description,"
    "Orders.Source,PreOrders.PreOrderID,PreOrderSets.PreOrderSetID,Orders.OrderKey,Orders.CustomerID,"
    "Orders.OrderDate,Orders.DeliveryOptionCode,OrderItems.OrderItemKey,Owners.CustomerID,Owners.TicketID,"
    "Owners.SubjectID,Owners.FamilyID,Owners.FolderID,ppSubjects.PackPageID,ppSubjects.Sequence,"
    "ppSubjects.SubjectID,ppSubjects.Pose,ppSubjects.View,ppSubjects.ImageID,ppSubjects.BackgroundID,"
    "ppFamilies.PackPageID,ppFamilies.Sequence,ppFamilies.FamilyID,ppFamilies.Pose,ppFamilies.View,"
    "ppFamilies.ImageID,ppFamilies.BackgroundID,ppFolders.PackPageID,ppFolders.Sequence,ppFolders.FolderID,"
    "ppFolders.Pose,ppFolders.View,ppFolders.ImageID,ppFolders.BackgroundID,ppImages.PackPageID,ppImages."
    "Sequence,"
    "ppImages.ImageID,ppSheets.PackPageID,ppSheets.FormNoAcross,ppSheets.FormNoDown,ppSheets.FormLandscape,"
    "ppSheets.FormUnits,ppSheets.FormExplicitSize,ppSheets.FormWidth,ppSheets.FormHeight,ppSheets."
    "FormGapVertical,"
    "ppSheets.FormGapHorizontal,ppSheets.FormMarginLeft,ppSheets.FormMarginTop,ppSheets.Flow,ppGroups."
    "PackPageID,"
    "ppGroups.GroupPageID,ppGroups.Version,ppGroups.Specialize,ppGroups.SubjectID,ppComposites.PackPageID,"
    "ppComposites.CompositePageID,ppComposites.Version,ppComposites.Specialize,ppComposites.SubjectID,("
    "SELECT "
    "GROUP_CONCAT(CONCAT(REPLACE(Name,':','&colon;'),':',REPLACE(IFNULL(Value,''),'|','&upright;')) "
    "SEPARATOR "
    "'|') FROM PackPageText WHERE PackPageID=Pages.PackPageID) AS PackPageText,(SELECT "
    "GROUP_CONCAT(CONCAT(REPLACE(Name,':','&colon;'),':',REPLACE(IFNULL(Value,''),'|','&upright;')) "
    "SEPARATOR "
    "'|') FROM OrderItemText WHERE OrderItemID=OrderItems.OrderItemID) AS "
    "OrderItemText,Printers.PrinterID,Printers.Name,PrinterFamilies.PrinterFamilyID,PrinterFamilies.Name "
    "FROM "
    "PackPages AS Pages LEFT JOIN PageOwners AS Owners USING (PackPageID) LEFT JOIN PrinterPages USING "
    "(PackPageID) LEFT JOIN DigitalPages USING (PackPageID) LEFT JOIN PackPageImages AS ppImages USING "
    "(PackPageID) LEFT JOIN PackPageSubjects AS ppSubjects USING (PackPageID) LEFT JOIN PackPageFamilies AS "
    "ppFamilies USING (PackPageID) LEFT JOIN PackPageFolders AS ppFolders USING (PackPageID) LEFT JOIN "
    "PackPageSheets AS ppSheets USING (PackPageID) LEFT JOIN PackPageGroups AS ppGroups USING (PackPageID) "
    "LEFT "
    "JOIN PackPageComposites AS ppComposites USING (PackPageID) LEFT JOIN OrderComponents AS Components ON "
    "Components.OrderComponentID=Pages.OrderComponentID LEFT JOIN OrderItems USING (OrderItemID) LEFT JOIN "
    "Orders "
    "USING (OrderID) LEFT JOIN PreOrders USING (PreOrderID) LEFT JOIN PreOrderSets USING (PreOrderSetID) "
    "LEFT JOIN "
    "Packages ON Packages.PackageID=OrderItems.PackageID LEFT JOIN Products ON "
    "Products.ProductID=Components.ProductID LEFT JOIN Printers ON Printers.PrinterID=Products.ToPrinterID "
    "LEFT "
    "JOIN PrinterFamilies ON PrinterFamilies.PrinterFamilyID=Products.ToPrinterFamilyID WHERE "
    "Pages.PackPageID=? "
    "ORDER BY ppSubjects.Sequence,ppFamilies.Sequence,ppImages.Sequence";

// One row's cells, read once.
struct QueueLoadRow {
  sql::Value cells[QL_COLUMNS];
  // On a joined table's page key this tells whether the left join found a row there, which is how
  // the loader learns what a page has.
  bool Has(int column) const { return !cells[column].IsNull(); }
  CString Text(int column) const { return QueueCellText(cells[column]); }
  int32_t Int(int column) const { return cells[column].ToInt(); }
};

// Puts a list member at the index of its sequence; rows may arrive in any order.
void QueueLoadPlace(CTypedObjectList& list, int32_t sequence, const CString& id) {
  // The bound keeps a stray sequence from growing the list without limit; a member outside 0 to
  // 999 is dropped silently.
  if (sequence < 0 || sequence >= 1000) return;
  // Growing leaves empty ids in the gaps: sequence 3 on an empty list makes four places, and 0 to
  // 2 stay empty until their rows arrive. A repeated sequence overwrites the earlier id.
  if (list.ids.size() <= size_t(sequence)) list.ids.resize(size_t(sequence) + 1);
  list.ids[size_t(sequence)] = id;
}

// The page key read as a number, as atoi reads it.
int32_t QueueLoadPageNumber(const CString& page) {
  // Reading stops at the first character that is not a digit, so "12a" gives 12 and a key without
  // leading digits gives 0.
  return int32_t(std::atol(win32::Utf16ToMultiByte(page.GetStdString(), CP_UTF8).c_str()));
}

}  // namespace

// Returns a reference to the cached entry itself, reading the database just when the page is not
// cached yet. DropQueueEntry and DropQueueEntriesOfOrderItem erase such entries, so a caller that
// needs the data beyond that must copy it.
CQueueEntry& CTheDocumentSQL::LoadQueueEntry(const CObjectID& page) {
  QueuesState& state = QueuesData();
  if (auto it = state.entries.find(page); it != state.entries.end()) return it->second;

  auto statement = Prepare(kQueueLoadStatementText, 1);
  statement->Bind(0, MakeTextValue(page));
  auto rows = statement->Execute();
  // The entry is built aside and moved into the cache after the last row, so a failed read leaves
  // no half-filled entry. If the statement gives no row, the entry is cached as its constructor
  // left it.
  CQueueEntry entry;
  std::vector<std::unique_ptr<Event>> announcements;
  QueueLoadRow row;
  // These record just what this read added to the shared sets, so that the catch block can take
  // back exactly that and leave what other pages announced.
  std::vector<CString> newCodes;
  std::vector<CObjectID> newPrinters, newFamilies;
  try {
    while (rows->Next()) {
      for (int c = 0; c < QL_COLUMNS; ++c) rows->GetValue(c, &row.cells[c]);

      // Rows of one page repeat the page's own columns, so these assignments write the same values
      // again; list members are what accumulates from row to row.
      entry.PageKey = page;
      entry.QueueKey = row.Text(QL_QUEUE);
      entry.PageNumber = QueueLoadPageNumber(page);
      if (row.Has(QL_PRINTER_PAGE)) entry.Copies = row.Int(QL_COPIES);
      // A resolution alone gives mode 1. If both sizes are present too, the later digital step
      // turns this into mode 2 and clears the resolution.
      if (row.Has(QL_DIGITAL_PAGE) && row.Has(QL_DPI)) {
        entry.Digital = CDigitalPart();
        entry.Digital.Mode = 1;
        entry.Digital.DPI = row.Int(QL_DPI);
        entry.Digital.Email = row.Text(QL_EMAIL);
      }
      entry.CustomerID = row.Has(QL_ORDER_CUSTOMER)   ? row.Text(QL_ORDER_CUSTOMER)
                         : row.Has(QL_OWNER_CUSTOMER) ? row.Text(QL_OWNER_CUSTOMER)
                                                      : CString();
      entry.Owner = CTypedObjectID();
      static const int32_t kOwnerKinds[4] = {OBJECT_KIND_TICKET, OBJECT_KIND_SUBJECT, OBJECT_KIND_FAMILY,
                                             OBJECT_KIND_FOLDER};
      // The four owner columns lie side by side in the order of kOwnerKinds, and the first one
      // filled wins. With ticket and subject empty and a family set, k stops at 2, column 29.
      for (int k = 0; k < 4; ++k)
        if (row.Has(QL_OWNER_TICKET + k)) {
          entry.Owner = CTypedObjectID(kOwnerKinds[k], CObjectID(row.Text(QL_OWNER_TICKET + k)));
          break;
        }
      entry.PackageCode = row.Text(QL_PACKAGE_CODE);
      entry.PackageName = row.Text(QL_PACKAGE_NAME);
      entry.ProductCode = row.Text(QL_PRODUCT_CODE);
      entry.ProductDescription = row.Text(QL_PRODUCT_DESCRIPTION);
      entry.Layout = row.Text(QL_LAYOUT);
      entry.Item = row.Text(QL_ITEM);
      entry.Flags = 0;
      if (row.Has(QL_HELD) && row.Int(QL_HELD) != 0) entry.Flags |= QUEUE_ENTRY_HELD;
      // A printer page's status goes before a digital page's when both exist, and a page with
      // neither is not marked printed. Of the status values, just -1 sets the flag.
      const int statusColumn = row.Has(QL_PRINTER_PAGE)   ? QL_PRINTER_STATUS
                               : row.Has(QL_DIGITAL_PAGE) ? QL_DIGITAL_STATUS
                                                          : -1;
      if (statusColumn >= 0 && row.Has(statusColumn) && row.Int(statusColumn) == -1)
        entry.Flags |= QUEUE_ENTRY_PRINTED;
      // A pre-order decides the origin whatever the order's source says. Without one, a missing
      // source counts as 0 and falls to QUEUE_ORIGIN_OTHER.
      if (row.Has(QL_PREORDER)) {
        entry.Origin = QUEUE_ORIGIN_PREORDER;
      } else {
        const int32_t source = row.Has(QL_SOURCE) ? row.Int(QL_SOURCE) : 0;
        entry.Origin = source == 1 || source == 2   ? QUEUE_ORIGIN_ORDER
                       : source == 3 || source == 4 ? QUEUE_ORIGIN_ONLINE
                                                    : QUEUE_ORIGIN_OTHER;
      }
      if (row.Has(QL_PREORDER)) entry.PreOrderSetID = row.Text(QL_PREORDER_SET);
      entry.OrderKey = row.Text(QL_ORDER_KEY);
      entry.OrderCustomerID = row.Text(QL_ORDER_CUSTOMER);
      entry.DeliveryOptionCode = row.Text(QL_DELIVERY_CODE);
      entry.OrderItemKey = row.Text(QL_ORDER_ITEM_KEY);
      const bool dated =
          QueueCellDate(row.cells[row.Has(QL_ORDER_DATE) ? QL_ORDER_DATE : QL_CREATED], entry.Date);
      entry.DateStatus = dated ? 0 : 1;

      // Announcements go out once the page is cached, so a sink that reads the page finds it.
      if (row.Has(QL_DELIVERY_CODE) && state.deliveryCodes.insert(entry.DeliveryOptionCode).second) {
        newCodes.push_back(entry.DeliveryOptionCode);
        announcements.push_back(std::make_unique<OrderDeliveryCodeEvent>(entry.DeliveryOptionCode));
      }
      if (row.Has(QL_PRINTER)) {
        const CString id = row.Text(QL_PRINTER), name = row.Text(QL_PRINTER_NAME);
        // A printer already known keeps its first name, since emplace does not replace the value.
        if (state.printers.emplace(CObjectID(id), name).second) {
          newPrinters.emplace_back(id);
          announcements.push_back(std::make_unique<ProductPrinterEvent>(id, name));
        }
      }
      if (row.Has(QL_PRINTER_FAMILY)) {
        const CString id = row.Text(QL_PRINTER_FAMILY), name = row.Text(QL_PRINTER_FAMILY_NAME);
        if (state.printerFamilies.emplace(CObjectID(id), name).second) {
          newFamilies.emplace_back(id);
          announcements.push_back(std::make_unique<ProductPrinterFamilyEvent>(id, name));
        }
      }

      const bool sheet = row.Has(QL_SHEET);
      bool rowEnded = false;
      if (row.Has(QL_GROUP) || row.Has(QL_COMPOSITE)) {
        // Both blocks have the same layout, so one set of offsets serves them; for a composite,
        // base 73 puts its page id at 74 and its subject at 77. A group wins if both are present.
        const int base = row.Has(QL_GROUP) ? QL_GROUP : QL_COMPOSITE;
        entry.PageKind = base == QL_GROUP ? QUEUE_PAGE_GROUP : QUEUE_PAGE_COMPOSITE;
        (base == QL_GROUP ? entry.GroupPageID : entry.CompositePageID) = row.Text(base + 1);
        entry.Version = row.Text(base + 2);
        entry.Specialize = row.Text(base + 3);
        entry.Featured = CTypedObjectID(OBJECT_KIND_SUBJECT, CObjectID(row.Text(base + 4)));
        entry.Object = entry.Featured;
      } else {
        static const int32_t kPartKinds[3] = {OBJECT_KIND_SUBJECT, OBJECT_KIND_FAMILY, OBJECT_KIND_FOLDER};
        static const int kPartColumns[3] = {QL_SUBJECTS, QL_FAMILIES, QL_FOLDERS};
        for (int p = 0; p < 3 && !rowEnded; ++p) {
          const int base = kPartColumns[p];
          if (!row.Has(base)) continue;
          const bool hasId = row.Has(base + 2), hasSequence = row.Has(base + 1);
          // An id without a sequence is the page's single object, not a list member. PageKind is
          // left alone, so a page can be a list and still carry a family in Object, a pairing
          // QueueSortObject looks for.
          if (hasId && !hasSequence) {
            entry.Object = CTypedObjectID(kPartKinds[p], CObjectID(row.Text(base + 2)));
            entry.Pose = row.Text(base + 3);
            entry.View = row.Text(base + 4);
            entry.ImageID = row.Text(base + 5);
            entry.BackgroundID = row.Text(base + 6);
          } else if (sheet) {
            // On a sheet page this ends the whole row: the remaining kinds, the images, the sizes,
            // the texts and the printer ids are skipped, while what was set above stays.
            rowEnded = true;
          } else {
            // A row without id and sequence is the marker of an empty list: the page still shows
            // a list of this kind.
            entry.PageKind = QUEUE_PAGE_LIST;
            entry.Objects.kind = kPartKinds[p];
            if (hasSequence) QueueLoadPlace(entry.Objects, row.Int(base + 1), row.Text(base + 2));
          }
        }
        if (!rowEnded && row.Has(QL_IMAGES)) {
          const bool hasId = row.Has(QL_IMAGES + 2), hasSequence = row.Has(QL_IMAGES + 1);
          // Unlike the loop above, a single image also sets the page kind. On a sheet page an
          // image list row is passed over, yet the row's later steps still run.
          if (hasId && !hasSequence) {
            entry.Object = CTypedObjectID(OBJECT_KIND_IMAGE, CObjectID(row.Text(QL_IMAGES + 2)));
            entry.PageKind = QUEUE_PAGE_OBJECT;
          } else if (!sheet) {
            entry.PageKind = QUEUE_PAGE_LIST;
            entry.Objects.kind = OBJECT_KIND_IMAGE;
            if (hasSequence) QueueLoadPlace(entry.Objects, row.Int(QL_IMAGES + 1), row.Text(QL_IMAGES + 2));
          }
        }
      }
      if (rowEnded) continue;

      // This runs after the parts because it overrides the page kind they set. The sizes are
      // stored unchecked; QueueOrderIsSizedDigital later accepts both -1 or both positive, so 0 by
      // 5 is mode 2 but does not count as sized there.
      if (row.Has(QL_DIGITAL_PAGE) && row.Has(QL_SIZE1) && row.Has(QL_SIZE2)) {
        entry.PageKind = QUEUE_PAGE_DIGITAL;
        entry.Digital.Mode = 2;
        entry.Digital.DPI = 0;
        entry.Digital.Size1 = row.Int(QL_SIZE1);
        entry.Digital.Size2 = row.Int(QL_SIZE2);
        entry.Digital.Email = row.Text(QL_EMAIL);
      }
      AddQueuePackedTexts(row.Text(QL_PAGE_TEXTS), entry.Texts);
      AddQueuePackedTexts(row.Text(QL_ITEM_TEXTS), entry.Texts);
      entry.PrinterID = row.Text(QL_PRINTER);
      entry.PrinterFamilyID = row.Text(QL_PRINTER_FAMILY);
      double created = 0;
      entry.DateStatus = QueueCellDate(row.cells[QL_CREATED], created) ? 0 : 1;
    }
  } catch (...) {
    // Nothing of a page that failed to read is kept, so its announcements come again.
    for (const CString& code : newCodes) state.deliveryCodes.erase(code);
    for (const CObjectID& id : newPrinters) state.printers.erase(id);
    for (const CObjectID& id : newFamilies) state.printerFamilies.erase(id);
    // The page stays uncached, so the next call reads it again.
    throw;
  }

  // The reference is taken before the events fire and returned after them, which relies on the
  // sinks leaving this page's entry in place.
  CQueueEntry& cached = state.entries.insert_or_assign(page, std::move(entry)).first->second;
  for (const auto& event : announcements) Fire(*event);
  return cached;
}

const char* QueueLoadStatement() { return kQueueLoadStatementText; }

// The next load reads the page afresh. Known delivery codes and printers stay, so that load does
// not announce them again.
void CTheDocumentSQL::DropQueueEntry(const CObjectID& page) { QueuesData().entries.erase(page); }

void CTheDocumentSQL::DropQueueEntriesOfOrderItem(const CString& orderItemKey) {
  // Scans the whole cache, as entries are keyed by page. An empty key matches each entry whose
  // OrderItemKey is empty.
  std::erase_if(QueuesData().entries,
                [&](const auto& item) { return item.second.OrderItemKey == orderItemKey; });
}

// Returns a copy, which stays valid when the cached entry is dropped.
CQueueEntry CTheDocumentSQL::GetQueueEntry(const CString& page) { return LoadQueueEntry(page); }
CTypedObjectList CTheDocumentSQL::GetQueuePageObjects(const CString& page) {
  return LoadQueueEntry(page).Objects;
}
bool CTheDocumentSQL::IsQueuePageHeld(const CString& page) { return LoadQueueEntry(page).IsHeld(); }
bool CTheDocumentSQL::IsQueuePagePrinted(const CString& page) { return LoadQueueEntry(page).IsPrinted(); }
