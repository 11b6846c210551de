// The job's package price list in the job database, built from its offer and price list.
#include "document/offers/paymentsstate.h"

namespace {

int g_paymentsResetHandler = 0;

}  // namespace

CTheDocumentSQL::PaymentsState& CTheDocumentSQL::Payments() {
  if (!g_paymentsResetHandler)
    g_paymentsResetHandler =
        AddJobStateResetHandler([](CTheDocumentSQL& backEnd) { backEnd.m_payments.reset(); });
  if (!m_payments) m_payments = std::make_shared<PaymentsState>();
  return *m_payments;
}

void CTheDocumentSQL::SetPackageList(const CPackages& packages) {
  PaymentsState& state = Payments();
  state.packages = packages;
  state.packagesReload = false;
}

const CPackages& CTheDocumentSQL::GetPackageList() {
  PaymentsState& state = Payments();
  if (!state.packagesReload) return state.packages;
  state.packages = CPackages();
  // Neither table has a JobID column: the price list is the job's, passed like the offer.
  auto statement = Prepare(
      "SELECT Offers.Description,OldType,Packages.Code,Packages.Name,PackageSellPrice(PackageID,"
      "JobPricelistID(?),1) FROM Offers LEFT JOIN Packages USING (OfferID) WHERE OfferID=JobOfferID(?) ORDER "
      "BY Packages.Sequence",
      2);
  statement->Bind(0, sql::Value(GetJobID()));
  statement->Bind(1, sql::Value(GetJobID()));
  auto rows = statement->Execute();
  while (rows->Next()) {
    state.packages.m_offerDescription = rows->GetText(0);
    sql::Value price;
    rows->GetValue(4, &price);
    const COleCurrency amount = price.IsNull() ? COleCurrency(0, 0) : CurrencyFromDouble(price.ToDouble());
    const CString code = rows->GetText(2);
    if (!rows->GetValue(1)) {
      if (!state.packages.HasPackage(code)) state.packages.AddPackage(code, rows->GetText(3), amount);
      continue;
    }
    switch (rows->GetInt(1)) {
      case 0:
        state.packages.AddPackage(code, rows->GetText(3), amount);
        break;
      case 1:
        state.packages.AddPackPrice(code, amount);
        break;
      case 2:
        state.packages.SetCompositeGroupPrice(amount);
        break;
      case 3:
        state.packages.SetTraditionalGroupPrice(amount);
        break;
    }
  }
  // Only a complete list stays: after a failure the next call loads again.
  state.packagesReload = false;
  return state.packages;
}
