// One pack page read from the job database in one statement.
#include "document/queues/queuetextsql.h"
#include "sqlqueuesfixture.h"

namespace {

// Writes pages and orders straight into the tables and checks the entry built from them. Load()
// may answer from the back end's cache, so a test that changes rows after a load, or adds the page
// through the back end, uses Reload(), which drops the entry first.
class SqlQueueLoad : public SqlQueueTest {
 protected:
  CQueueEntry Load(const std::string& page) { return BackEnd().LoadQueueEntry(CStringFromUtf8(page)); }
  CQueueEntry Reload(const std::string& page) {
    BackEnd().DropQueueEntry(CStringFromUtf8(page));
    return Load(page);
  }
  // An order of the job with one item and one component that the page belongs to; returns the
  // component's id.
  std::string OrderedPage(const std::string& page, const std::string& orderColumns = "",
                          const std::string& orderValues = "", const std::string& preOrder = "NULL") {
    // One key serves both the order and its item; the counter keeps it distinct within the job, as
    // in 'Q7-1' and 'Q7-2'.
    const std::string key = "'Q" + job.Job() + "-" + std::to_string(++m_orders) + "'";
    // The extra columns and values are appended directly, so each string starts with a comma and
    // both name the same number of fields.
    const std::string order =
        std::to_string(job.Exec("INSERT INTO Orders (JobID,OrderKey" + orderColumns + ") VALUES (" +
                                job.Job() + "," + key + orderValues + ")"));
    // Kept in a member, since tests add texts to the item after the call.
    m_item = std::to_string(job.Exec("INSERT INTO OrderItems (OrderID,OrderItemKey,PreOrderID) VALUES (" +
                                     order + "," + key + "," + preOrder + ")"));
    const std::string component =
        std::to_string(job.Exec("INSERT INTO OrderComponents (OrderItemID) VALUES (" + m_item + ")"));
    job.Exec("UPDATE PackPages SET OrderComponentID=" + component + " WHERE PackPageID=" + page);
    return component;
  }

  int m_orders = 0;
  std::string m_item;
};

TEST_F(SqlQueueLoad, APageWithoutRowsIsEmptyAndCached) {
  const CQueueEntry entry = Load("999999999");
  EXPECT_TRUE(entry.PageKey.IsEmpty());
  // These are the values of an entry for which no row was found: no page kind and origin 1.
  EXPECT_EQ(entry.PageKind, -1);
  EXPECT_EQ(entry.Origin, 1);
  job.Statements();
  const int64_t before = job.Statements();
  EXPECT_TRUE(Load("999999999").PageKey.IsEmpty());
  // Reading the counter is itself one statement, so a difference of 1 means that the second load
  // ran none, even though the first had found nothing.
  EXPECT_EQ(job.Statements() - before, 1);
}

TEST_F(SqlQueueLoad, ListMembersStandAtTheirSequenceForEveryKind) {
  struct Kind {
    const char* table;
    const char* column;
    int32_t kind;
  } kinds[] = {{"PackPageSubjects", "SubjectID", OBJECT_KIND_SUBJECT},
               {"PackPageFamilies", "FamilyID", OBJECT_KIND_FAMILY},
               {"PackPageFolders", "FolderID", OBJECT_KIND_FOLDER},
               {"PackPageImages", "ImageID", OBJECT_KIND_IMAGE}};
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.table);
    const std::string page = job.NewPageRow();
    // Inserted out of order, with one past the list's end.
    for (const char* row : {"5,15", "1000,99", "0,10", "2,12"})
      job.Exec(std::string("INSERT INTO ") + k.table + " (PackPageID,Sequence," + k.column + ") VALUES (" +
               page + "," + row + ")");
    const CQueueEntry entry = Load(page);
    EXPECT_EQ(entry.PageKind, QUEUE_PAGE_LIST);
    // The highest member, at sequence 5, sets the length of six. Places 1, 3 and 4 have no row and
    // become empty ids, so the others keep their positions, and the row at 1000 adds no place.
    EXPECT_EQ(entry.Objects, (CTypedObjectList{k.kind, {u"10", u"", u"12", u"", u"", u"15"}}));
  }
}

TEST_F(SqlQueueLoad, AnEmptyListReloadsAsAListOfItsKind) {
  // No member tells the kind here, so the reload shows that it is stored even without one.
  for (int32_t kind : {OBJECT_KIND_SUBJECT, OBJECT_KIND_FOLDER}) {
    CQueueEntry list;
    list.PageKind = QUEUE_PAGE_LIST;
    list.Objects.kind = kind;
    const std::string page = CStringToUtf8(BackEnd().AddQueuePage(list));
    const CQueueEntry entry = Reload(page);
    EXPECT_EQ(entry.PageKind, QUEUE_PAGE_LIST);
    EXPECT_EQ(entry.Objects, (CTypedObjectList{kind, {}}));
    // Cleared again, the list keeps its kind.
    BackEnd().AddQueuePageObject(CStringFromUtf8(page), CTypedObjectID(kind, u"4"));
    BackEnd().ClearQueuePageObjects(CStringFromUtf8(page));
    EXPECT_EQ(Reload(page).Objects, (CTypedObjectList{kind, {}}));
  }
}

TEST_F(SqlQueueLoad, ASheetPageKeepsTheCommonFieldsAndStillAnnounces) {
  const std::string page = job.NewPageRow("Layout", "'sheet'");
  // This row makes the page a sheet. The subject and text rows below are then left out of the
  // entry, while the layout and the order's delivery code still come through.
  job.Exec("INSERT INTO PackPageSheets (PackPageID,FormNoAcross) VALUES (" + page + ",2)");
  job.Exec("INSERT INTO PackPageSubjects (PackPageID,Sequence,SubjectID) VALUES (" + page + ",0,7)");
  job.Exec("INSERT INTO PackPageText (PackPageID,Name,Value) VALUES (" + page + ",'n','v')");
  OrderedPage(page, ",DeliveryOptionCode", ",'Sheet-" + job.Job() + "'");
  job.log.Take();
  const CQueueEntry entry = Load(page);
  EXPECT_EQ(entry.Layout, CString(u"sheet"));
  EXPECT_EQ(entry.PageKind, -1);
  EXPECT_TRUE(entry.Objects.ids.empty());
  EXPECT_TRUE(entry.Texts.empty());
  EXPECT_EQ(job.log.Take(), std::vector<std::string>{"delivery-code Sheet-" + job.Job()});
}

TEST_F(SqlQueueLoad, TextsDecodeAndThePageWins) {
  const std::string page = job.NewPageRow();
  job.Exec("INSERT INTO PackPageImages (PackPageID,IsDefault,ImageID) VALUES (" + page + ",1,3)");
  OrderedPage(page);
  // The names and values contain ':' and '|', which also separate packed texts, so they must
  // survive the way into the entry unsplit.
  job.Exec("INSERT INTO PackPageText (PackPageID,Name,Value) VALUES (" + page + ",'a:b','x|y'),(" + page +
           ",'Caption','page'),(" + page + ",'empty',NULL)");
  job.Exec("INSERT INTO OrderItemText (OrderItemID,Name,Value) VALUES (" + m_item + ",'caption','item'),(" +
           m_item + ",'Extra','é:1')");
  const CQueueEntry entry = Load(page);
  EXPECT_EQ(entry.Object, CTypedObjectID(OBJECT_KIND_IMAGE, u"3"));
  // The item's 'caption' meets the page's 'Caption': names match regardless of case and the page's
  // value stays. Only 'Extra' is added from the item, and a NULL value becomes an empty text.
  const CQueueTexts expected{{u"a:b", u"x|y"}, {u"Caption", u"page"}, {u"empty", u""}, {u"Extra", u"é:1"}};
  EXPECT_EQ(entry.Texts, expected);
  // A change to the item's texts reaches the page once its entry is dropped.
  job.Exec("UPDATE OrderItemText SET Value='other' WHERE OrderItemID=" + m_item + " AND Name='Extra'");
  BackEnd().DropQueueEntriesOfOrderItem(entry.OrderItemKey);
  EXPECT_EQ(Load(page).Texts.at(u"Extra"), CString(u"other"));
  CQueueTexts parsed;
  // The part without a colon is skipped. The next decodes to the name "n:1" and the value "v|w";
  // "N:1" is the same name in another case, so the first value stays, and "end:" gives an empty
  // text.
  AddQueuePackedTexts(u"no-colon|n&colon;1:v&upright;w|N&colon;1:later|end:", parsed);
  EXPECT_EQ(parsed, (CQueueTexts{{u"n:1", u"v|w"}, {u"end", u""}}));
}

TEST_F(SqlQueueLoad, PrintedComesFromThePrinterPageElseTheDigitalPage) {
  struct Case {
    const char* printer;  // status, or null for no printer page
    const char* digital;
    // Status -1 counts as printed. A printer page decides alone when there is one, so {"1", "-1"}
    // is not printed although its digital page is; a NULL status is not printed either.
    bool printed;
  } cases[] = {{"-1", nullptr, true}, {"0", nullptr, false}, {"NULL", nullptr, false},
               {nullptr, "-1", true}, {"1", "-1", false},    {nullptr, "1", false}};
  for (const Case& c : cases) {
    // The distance from the start of the array is the index of the case, which names it in a
    // failure.
    SCOPED_TRACE(&c - cases);
    const std::string page = job.NewPageRow("IsHeld", "1");
    job.Exec("INSERT INTO PackPageImages (PackPageID,IsDefault,ImageID) VALUES (" + page + ",1,3)");
    if (c.printer)
      job.Exec("INSERT INTO PrinterPages (PackPageID,CopiesRequired,Status) VALUES (" + page + ",2," +
               c.printer + ")");
    if (c.digital)
      job.Exec("INSERT INTO DigitalPages (PackPageID,DPI,Email,Status) VALUES (" + page + ",300,'a@b.c'," +
               c.digital + ")");
    const CQueueEntry entry = Load(page);
    EXPECT_EQ(entry.IsPrinted(), c.printed);
    EXPECT_TRUE(entry.IsHeld());
    // The copies come from the printer page, so a page with only a digital part has 0.
    EXPECT_EQ(entry.Copies, c.printer ? 2 : 0);
    if (c.digital) {
      EXPECT_EQ(entry.Digital, (CDigitalPart{1, 300, 0, 0, u"a@b.c"}));
    }
  }
}

TEST_F(SqlQueueLoad, OriginFollowsThePreOrderAndTheSource) {
  const std::string preOrder = std::to_string(job.Exec("INSERT INTO PreOrders (SubjectID) VALUES (1)"));
  struct Case {
    const char* source;
    const char* preOrder;
    // Sources 1 and 2 give origin 3, sources 3 and 4 give 4, and 0 gives 1. With a pre-order,
    // source 2 gives 2 instead of 3.
    int32_t origin;
  } cases[] = {{"2", "NULL", 3}, {"1", "NULL", 3}, {"4", "NULL", 4},
               {"3", "NULL", 4}, {"0", "NULL", 1}, {"2", preOrder.c_str(), 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(&c - cases);
    const std::string page = job.NewPageRow();
    OrderedPage(page, ",Source,OrderDate,CustomerID",
                std::string(",") + c.source + ",'2024-05-06 07:08:09',42", c.preOrder);
    const CQueueEntry entry = Load(page);
    EXPECT_EQ(entry.Origin, c.origin);
    EXPECT_EQ(entry.OrderCustomerID, CString(u"42"));
    EXPECT_EQ(entry.CustomerID, CString(u"42"));
    EXPECT_EQ(entry.DateStatus, 0);
    // The date counts days from 30 December 1899: 6 May 2024 is day 45418, and 07:08:09 is 25689
    // of 86400 seconds, about 0.297. The tolerance of 0.001 is some 86 seconds.
    EXPECT_NEAR(entry.Date, 45418.297, 0.001);
  }
}

TEST_F(SqlQueueLoad, CodesAndPrintersAreAnnouncedOncePerJob) {
  const std::string printer =
      std::to_string(job.Exec("INSERT INTO Printers (Name) VALUES ('Lab " + job.Job() + "')"));
  const std::string family = std::to_string(job.Exec("INSERT INTO PrinterFamilies (Name) VALUES ('Fam')"));
  const std::string product = std::to_string(
      job.Exec("INSERT INTO Products (ProductKey,Code,Description,ToPrinterID,ToPrinterFamilyID) VALUES ('P" +
               job.Job() + "','8x10','Print'," + printer + "," + family + ")"));
  std::vector<std::string> pages;
  // The two codes differ only in case and both pages share one product, so loading the second page
  // must announce nothing new.
  for (const char* code : {"mail", "MAIL"}) {
    pages.push_back(job.NewPageRow());
    job.Exec("INSERT INTO PackPageImages (PackPageID,IsDefault,ImageID) VALUES (" + pages.back() + ",1,3)");
    const std::string component =
        OrderedPage(pages.back(), ",DeliveryOptionCode", std::string(",'") + code + job.Job() + "'");
    job.Exec("UPDATE OrderComponents SET ProductID=" + product + " WHERE OrderComponentID=" + component);
  }
  job.log.Take();
  const CQueueEntry first = Load(pages[0]);
  EXPECT_EQ(first.ProductCode, CString(u"8x10"));
  EXPECT_EQ(first.PrinterID, CStringFromUtf8(printer));
  EXPECT_EQ(first.PrinterFamilyID, CStringFromUtf8(family));
  // The order of the events is checked too: the delivery code, then the printer, then the printer
  // family.
  EXPECT_EQ(job.log.Take(), (std::vector<std::string>{"delivery-code mail" + job.Job(),
                                                      "printer " + printer + " Lab " + job.Job(),
                                                      "printer-family " + family + " Fam"}));
  Load(pages[1]);
  EXPECT_TRUE(job.log.Take().empty());
  // A cached page runs no statement; a dropped one is read again.
  job.Statements();
  const int64_t before = job.Statements();
  Load(pages[0]);
  EXPECT_EQ(job.Statements() - before, 1);
  EXPECT_EQ(Reload(pages[0]).ProductCode, CString(u"8x10"));
  // Two readings of the counter make up 2 of the difference, so anything above that was run by the
  // reload.
  EXPECT_GT(job.Statements() - before, 2);
}

TEST_F(SqlQueueLoad, NonAsciiTextRoundTrips) {
  CQueueEntry entry;
  entry.Object = CTypedObjectID(OBJECT_KIND_SUBJECT, u"8");
  // The emoji takes two UTF-16 units and four UTF-8 bytes, so a connection or column limited to
  // three bytes per character would lose it.
  entry.Pose = u"Pose ü€😀";
  entry.View = u"Vue ß";
  entry.Layout = u"Größe";
  const std::string page = CStringToUtf8(BackEnd().AddQueuePage(entry));
  // A plain load could return the cached entry and would not prove that the text came back from
  // the database.
  const CQueueEntry loaded = Reload(page);
  EXPECT_EQ(loaded.Pose, entry.Pose);
  EXPECT_EQ(loaded.View, entry.View);
  EXPECT_EQ(loaded.Layout, entry.Layout);
}

TEST(QueueCellText, BytesReadAsUtf8ElseWindows1252) {
  EXPECT_EQ(QueueCellText(sql::Value::FromBytes(QByteArray("caf\xc3\xa9"))), CString(u"café"));
  // The byte e9 opens a three-byte sequence in UTF-8, but a space follows, so the whole text is
  // read as Windows-1252, where e9 is é and 80 is the euro sign.
  EXPECT_EQ(QueueCellText(sql::Value::FromBytes(QByteArray("caf\xe9 \x80"))), CString(u"café €"));
  EXPECT_EQ(QueueCellText(sql::Value()), CString());
  // An overlong form of '/', which UTF-8 forbids although its bits would decode.
  EXPECT_FALSE(IsValidUtf8("\xc0\xaf"));
  // This would decode to U+D800, a lone surrogate, which is not a character; the four bytes below
  // are a valid U+1F600.
  EXPECT_FALSE(IsValidUtf8("\xed\xa0\x80"));
  EXPECT_TRUE(IsValidUtf8("\xf0\x9f\x98\x80"));
}

}  // namespace
