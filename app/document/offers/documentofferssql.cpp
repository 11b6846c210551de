// The job's offer in the job database: the offer with its packages and product lines, the
// product table, and the short questions about offers and packages with their caches.
#include <set>

#include "com/comdef.h"
#include "core/sql/mysql.h"
#include "core/sql/retry.h"
#include "document/offers/ordercachetypes.h"
#include "document/thedocumentsql.h"
#include "oleaut/oleauto.h"

// What the back end remembers about offers for the open job: the loaded offer, which counts only
// while offerStale is false, and the answers already given about descriptions and packages, by
// key. The reset handler registered in OffersData drops it as a whole.
struct CTheDocumentSQL::OffersState {
  COffer offer;
  bool offerStale = true;
  std::map<CString, CString> descriptions;
  std::map<CString, CPackageInfo> packages;
};

namespace {

// Shared by the whole program: zero means the handler is not registered yet, so it is added once
// and not per back end.
int g_offersResetHandler = 0;

// Empty stays an empty text: Value(CString) would make it NULL.
sql::Value OfferText(const CString& text) { return sql::Value::FromText(sql::CodedText::FromWide(text)); }

sql::Value OfferTextOrNull(const CString& text) { return text.IsEmpty() ? sql::Value() : sql::Value(text); }

sql::Value OfferIntOrNull(int32_t value) { return value == 0 ? sql::Value() : sql::Value(value); }

sql::Value OfferWordOrNull(uint16_t value) { return value == 0 ? sql::Value() : sql::Value::FromUI2(value); }

// ?:8 stands for eight parameters, which with the key before it makes the nine that Prepare is
// told and OfferBindProduct fills. A new row gets a NULL Code; a row that exists keeps its Code
// and Target, as the update list does not name them.
const char kOfferProductUpsert[] =
    "INSERT INTO Products (ProductKey,Code,Description,Type,UserType,SubType,VersionCode,Target,TemplateKey,"
    "Specialize) VALUES(?,NULL,?:8) ON DUPLICATE KEY UPDATE "
    "Description=VALUES(Description),Type=VALUES(Type),"
    "UserType=VALUES(UserType),SubType=VALUES(SubType),VersionCode=VALUES(VersionCode),"
    "TemplateKey=VALUES(TemplateKey),Specialize=VALUES(Specialize)";

// The indexes follow the column list with Code left out, so Description is 1, not 2. Empty texts
// and zeros go in as NULL, except the key, which stays a text.
void OfferBindProduct(sql::PreparedStmt& statement, const CProduct& product) {
  statement.Bind(0, OfferText(product.ProductKey));
  statement.Bind(1, OfferTextOrNull(product.Description));
  statement.Bind(2, OfferIntOrNull(product.Type));
  statement.Bind(3, OfferWordOrNull(product.UserType));
  statement.Bind(4, OfferTextOrNull(product.SubType));
  statement.Bind(5, OfferTextOrNull(product.VersionCode));
  statement.Bind(6, OfferIntOrNull(product.Target));
  statement.Bind(7, OfferTextOrNull(product.TemplateKey));
  statement.Bind(8, OfferTextOrNull(product.Specialize));
}

// Columns first to first + 9 of a product row.
CProduct OfferReadProduct(sql::Result& row, int first) {
  CProduct product;
  product.ProductKey = row.GetText(first);
  product.Code = row.GetText(first + 1);
  product.Description = row.GetText(first + 2);
  product.Type = row.GetInt(first + 3);
  product.UserType = uint16_t(row.GetInt(first + 4));
  product.SubType = row.GetText(first + 5);
  product.VersionCode = row.GetText(first + 6);
  product.Target = row.GetInt(first + 7);
  product.TemplateKey = row.GetText(first + 8);
  product.Specialize = row.GetText(first + 9);
  return product;
}

}  // namespace

COleCurrency CurrencyFromDouble(double value) {
  // CY counts ten-thousandths, so 12.5 becomes 125000. A value too large for DECIMAL or CY fails
  // its step and is thrown as a _com_error instead of returning a wrong amount.
  DECIMAL decimal{};
  HRESULT hr = VarDecFromR8(value, &decimal);
  CY cy{};
  if (SUCCEEDED(hr)) hr = VarCyFromDec(&decimal, &cy);
  if (FAILED(hr)) _com_issue_error(hr);
  return COleCurrency(cy);
}

// Creates the state on first use after a start or a reset; the reference holds until the next
// reset, so it should not be kept beyond the call.
CTheDocumentSQL::OffersState& CTheDocumentSQL::OffersData() {
  if (!g_offersResetHandler)
    g_offersResetHandler =
        AddJobStateResetHandler([](CTheDocumentSQL& backEnd) { backEnd.m_offersState.reset(); });
  if (!m_offersState) m_offersState = std::make_shared<OffersState>();
  return *m_offersState;
}

COffer CTheDocumentSQL::GetOffer() {
  OffersState& state = OffersData();
  if (!state.offerStale) return state.offer;
  // The joins give one row per product line, with the offer and package columns repeated on each.
  // LEFT JOIN keeps an offer without packages and a package without lines, as rows with NULL in
  // the later columns.
  auto statement = Prepare(
      "SELECT "
      "o.OfferKey,o.Code,o.Description,o.Currency,pk.PackageID,pk.PackageKey,pk.Code,pk.Name,pp.Target,"
      "pp.Copies,pp.DigitalDPI,pr.ProductID,pr.ProductKey,pr.Code,pr.Description,pr.Type,pr.UserType,pr."
      "SubType,"
      "pr.VersionCode,pr.Target,pr.TemplateKey,pr.Specialize FROM Offers o LEFT JOIN Packages pk USING "
      "(OfferID) "
      "LEFT JOIN PackageProducts pp USING (PackageID) LEFT JOIN Products pr USING (ProductID) WHERE "
      "OfferID=? "
      "ORDER BY pk.Sequence,pk.PackageID,pp.Sequence",
      1);
  statement->Bind(0, sql::Value(m_offerId));
  // Packages that share a Sequence (the store does not write it) would otherwise interleave their
  // rows and come back split.
  auto rows = statement->Execute();
  COffer offer;
  COfferPackage package;
  bool inPackage = false;
  int32_t packageId = 0;
  bool first = true;
  while (rows->Next()) {
    if (first) {
      offer.Valid = true;
      offer.OfferKey = rows->GetText(0);
      offer.Code = rows->GetText(1);
      offer.Description = rows->GetText(2);
      offer.Currency = rows->GetText(3);
      first = false;
    }
    // A new PackageID closes the package being filled and opens the next: rows with ids 5, 5, 8
    // give a package of two lines and one of one line. This relies on the rows of a package lying
    // together.
    if (rows->GetValue(4) && (!inPackage || rows->GetInt(4) != packageId)) {
      if (inPackage) offer.AddPackage(std::move(package));
      package = COfferPackage();
      package.PackageKey = rows->GetText(5);
      package.Code = rows->GetText(6);
      package.Name = rows->GetText(7);
      packageId = rows->GetInt(4);
      inPackage = true;
    }
    if (rows->GetValue(11) && inPackage) {
      COfferPackageProduct line;
      // Columns 12 to 21 are the product; the line's own Target comes from column 8, not from the
      // product's in 19.
      static_cast<CProduct&>(line) = OfferReadProduct(*rows, 12);
      line.Target = int16_t(rows->GetInt(8));
      line.Copies = uint16_t(rows->GetInt(9));
      line.DigitalDPI = uint16_t(rows->GetInt(10));
      package.Products.push_back(std::move(line));
    }
  }
  if (inPackage) offer.AddPackage(std::move(package));
  // An offer that was not found is remembered too, as an empty COffer, and is not queried again
  // until the flag is set.
  state.offer = offer;
  state.offerStale = false;
  return offer;
}

bool CTheDocumentSQL::SetOffer(const COffer& offer, const CString& seasonKey, const CString& workspaceKey,
                               const CString& accountKey) {
  OffersState& state = OffersData();
  sql::RunTransaction(GetServer(), [&] {
    auto products = Prepare(kOfferProductUpsert, 9);
    // A product that stands in several packages is written once, with the data of its first line.
    // Products go in before the packages because each line finds its ProductID by key.
    std::set<CString> written;
    for (const COfferPackage& package : offer.Packages)
      for (const COfferPackageProduct& line : package.Products) {
        if (!written.insert(line.ProductKey).second) continue;
        OfferBindProduct(*products, line);
        products->Execute();
      }
    // On a duplicate, LAST_INSERT_ID(OfferID) makes the id of the existing row the last insert id,
    // so the SET that follows gets the right id for a new and an old offer alike.
    auto offerRow = Prepare(
        "INSERT INTO Offers (SeasonID,WorkspaceID,AccountID,OfferKey,Code,Description,Currency) "
        "VALUES((SELECT "
        "SeasonID FROM Seasons WHERE SeasonKey=?),(SELECT WorkspaceID FROM Workspaces WHERE WorkspaceKey=?),"
        "(SELECT AccountID FROM Accounts WHERE AccountKey=?),?:3,(SELECT Code FROM Currencies WHERE Code=?)) "
        "ON "
        "DUPLICATE KEY UPDATE OfferID=LAST_INSERT_ID(OfferID),Code=VALUES(Code),Code=VALUES(Code),"
        "Description=VALUES(Description),Currency=VALUES(Currency)",
        7);
    // In placeholder order: three keys for the subqueries, three texts for ?:3 and the currency,
    // seven in all.
    const CString* texts[] = {&seasonKey,  &workspaceKey,      &accountKey,    &offer.OfferKey,
                              &offer.Code, &offer.Description, &offer.Currency};
    for (int i = 0; i < 7; ++i) offerRow->Bind(i, OfferText(*texts[i]));
    offerRow->Execute();
    // Kept in a session variable, as the package inserts below change LAST_INSERT_ID.
    GetServer().Execute("SET @offer_id:=LAST_INSERT_ID()");
    auto packageRow = Prepare(
        "INSERT INTO Packages (OfferID,PackageKey,Code,Name) VALUES(@offer_id,?:3) ON DUPLICATE KEY UPDATE "
        "PackageID=LAST_INSERT_ID(PackageID),Code=VALUES(Code),Name=VALUES(Name)",
        3);
    auto lineRow = Prepare(
        "INSERT INTO PackageProducts (PackageID,Sequence,ProductID,Target,Copies,DigitalDPI) "
        "VALUES(@package_id,?,"
        "(SELECT ProductID FROM Products WHERE ProductKey=?),?,?,?) ON DUPLICATE KEY UPDATE ProductID=VALUES("
        "ProductID),Target=VALUES(Target),Copies=VALUES(Copies),DigitalDPI=VALUES(DigitalDPI)",
        5);
    // Lines are stored by position, so a shorter package leaves old rows at its end: going from
    // five lines to three overwrites 0 to 2 and deletes 3 and 4. An empty package deletes them
    // all.
    auto surplus = Prepare("DELETE FROM PackageProducts WHERE PackageID=@package_id AND Sequence>=?", 1);
    for (const COfferPackage& package : offer.Packages) {
      packageRow->Bind(0, OfferText(package.PackageKey));
      packageRow->Bind(1, OfferText(package.Code));
      packageRow->Bind(2, OfferText(package.Name));
      packageRow->Execute();
      GetServer().Execute("SET @package_id:=LAST_INSERT_ID()");
      int32_t n = 0;
      for (const COfferPackageProduct& line : package.Products) {
        lineRow->Bind(0, sql::Value(n++));
        lineRow->Bind(1, OfferText(line.ProductKey));
        lineRow->Bind(2, OfferWordOrNull(uint16_t(line.Target)));
        lineRow->Bind(3, sql::Value::FromUI2(line.Copies));
        lineRow->Bind(4, OfferWordOrNull(line.DigitalDPI));
        lineRow->Execute();
      }
      surplus->Bind(0, sql::Value(n));
      surplus->Execute();
    }
  });
  // The short answers were asked of the old offer; keeping them would answer from it until the
  // job is opened again.
  state.descriptions.clear();
  state.packages.clear();
  // @offer_id lives in the database session, so this and the SELECT below need the connection that
  // ran the transaction.
  auto job = Prepare("UPDATE Jobs Set OfferID=@offer_id WHERE JobID=?", 1);
  job->Bind(0, sql::Value(m_jobId));
  job->Execute();
  sql::Value id;
  GetServer().Execute("SELECT @offer_id")->GetScalar(id);
  m_offerId = id.ToInt();
  // Makes the next GetOffer read the rows back by the new m_offerId.
  state.offerStale = true;
  return true;
}

void CTheDocumentSQL::SaveProducts(const CProducts& products) {
  sql::RunTransaction(GetServer(), [&] {
    auto statement = Prepare(kOfferProductUpsert, 9);
    for (const CProduct& product : products) {
      OfferBindProduct(*statement, product);
      statement->Execute();
    }
  });
}

CProduct CTheDocumentSQL::GetProductDescription(const CString& productKey) {
  auto statement = Prepare(
      "SELECT ProductKey,Code,Description,Type,UserType,SubType,VersionCode,Target,TemplateKey,Specialize "
      "FROM "
      "Products WHERE ProductKey=?",
      1);
  // An empty key becomes NULL, which equals no row, so the answer is an empty product.
  statement->Bind(0, OfferTextOrNull(productKey));
  auto rows = statement->Execute();
  return rows->Next() ? OfferReadProduct(*rows, 0) : CProduct();
}

CProducts CTheDocumentSQL::GetOrderedProducts() {
  auto statement = Prepare(
      "SELECT ProductKey,Code,Description,Type,UserType,SubType,VersionCode,Target,TemplateKey,Specialize "
      "FROM "
      "OrderItems LEFT JOIN Orders USING (OrderID) LEFT JOIN OrderComponents USING (OrderItemID) LEFT JOIN "
      "Products USING (ProductID) WHERE Orders.JobID=?",
      1);
  statement->Bind(0, sql::Value(m_jobId));
  auto rows = statement->Execute();
  CProducts products;
  while (rows->Next()) products.Append(OfferReadProduct(*rows, 0));
  return products;
}

CString CTheDocumentSQL::GetOfferDescription(const CString& offerKey) {
  OffersState& state = OffersData();
  if (auto it = state.descriptions.find(offerKey); it != state.descriptions.end()) return it->second;
  auto statement = Prepare("SELECT Description FROM Offers WHERE OfferKey=?", 1);
  statement->Bind(0, OfferText(offerKey));
  auto rows = statement->Execute();
  const CString description = rows->Next() ? rows->GetText(0) : CString();
  // A key without a row is remembered as an empty text, which saves asking again until SetOffer or
  // a job reset.
  state.descriptions[offerKey] = description;
  return description;
}

CPackageInfo CTheDocumentSQL::GetPackageInfo(const CString& packageKey) {
  OffersState& state = OffersData();
  if (auto it = state.packages.find(packageKey); it != state.packages.end()) return it->second;
  // One query answers all four package questions. Code P1 and name Basic give the title P1: Basic;
  // CONCAT gives NULL when either part is NULL.
  auto statement =
      Prepare("SELECT Code,Name,CONCAT(Code, ': ', Name),Sequence FROM Packages WHERE PackageKey=?", 1);
  statement->Bind(0, OfferText(packageKey));
  auto rows = statement->Execute();
  CPackageInfo info;
  if (rows->Next()) {
    info.Code = rows->GetText(0);
    info.Name = rows->GetText(1);
    info.Title = rows->GetText(2);
    info.Sequence = rows->GetInt(3);
  }
  state.packages[packageKey] = info;
  return info;
}

CString CTheDocumentSQL::GetPackageCode(const CString& packageKey) { return GetPackageInfo(packageKey).Code; }
CString CTheDocumentSQL::GetPackageName(const CString& packageKey) { return GetPackageInfo(packageKey).Name; }
CString CTheDocumentSQL::GetPackageTitle(const CString& packageKey) {
  return GetPackageInfo(packageKey).Title;
}
int32_t CTheDocumentSQL::GetPackageSequence(const CString& packageKey) {
  return GetPackageInfo(packageKey).Sequence;
}

COleCurrency CTheDocumentSQL::GetPackagePrice(const CString& packageKey, int32_t count) {
  // Asked anew each time, as the price depends on the count and on the job's price list.
  auto statement = Prepare(
      "SELECT PackageSellPrice((SELECT PackageID FROM Packages WHERE PackageKey=?),JobPriceListID(?),?)", 3);
  statement->Bind(0, OfferText(packageKey));
  statement->Bind(1, sql::Value(m_jobId));
  statement->Bind(2, sql::Value(count));
  auto rows = statement->Execute();
  sql::Value price;
  rows->GetScalar(price);
  // A NULL price gives a default amount instead of being converted.
  return price.IsNull() ? COleCurrency() : CurrencyFromDouble(price.ToDouble());
}
