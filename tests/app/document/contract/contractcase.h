// One case of the document contract, and the lists of cases kept in files of their own.
#pragma once

#include <cstddef>

#include "contractjob.h"

struct ContractCaseList {
  const ContractCase* cases;
  size_t count;
};

// contract_orders.cpp: order keys and texts; pre-orders and order sets; the offer, products and
// packages; identification, identified look-ups and retouch requests.
ContractCaseList OrderItemContractCases();
ContractCaseList PreOrderContractCases();
ContractCaseList OfferContractCases();
ContractCaseList IdentifyContractCases();
