// A fresh database job with helpers for subjects, products, pre-orders and orders, and a log of
// the order events the document passes on.
#pragma once

#include <string>

#include "../offers/offersfixture.h"
#include "core/eventbus.h"
#include "orders/order.h"

// "begin;", "end;", "queue <queue> <page>;", "addset <id>;", "moveset <target> <source>;",
// "removeset <id>;", "renameset <id>;", "objectorder <kind> <id> <set>;" per event.
class OrderProcEventLog : public EventSink {
 public:
  void OnEvent(EventSource*, const Event& event) override;
  std::string log;
};

class OrderProcSqlTest : public ::testing::Test, protected OffersSqlJob {
 protected:
  bool Open(const velmora::test::MariaDbConnection& found);
  void TearDown() override;

  CString Key(const std::string& name) const { return CStringFromUtf8(tag + name); }
  std::string AddSubject(const std::string& key);
  // Product of the given type; returns its id.
  std::string AddProduct(const std::string& key, int type, const std::string& subType = "",
                         const std::string& version = "", const std::string& templateKey = "");
  std::string AddPreOrder(const std::string& subject, const std::string& set = "NULL");
  std::string AddOrder(const std::string& key, int source);
  // columns/values start with ',' when given.
  std::string AddItem(const std::string& order, const std::string& key, const std::string& columns = "",
                      const std::string& values = "");
  std::string AddComponent(const std::string& item, const std::string& product, int copies);
  int Count(const std::string& fromWhere) { return std::stoi(Scalar("SELECT COUNT(*) FROM " + fromWhere)); }

  // An order of the given key and source with no items.
  COrder MakeOrder(const std::string& key, int source = ORDER_SOURCE_ONLINE_PREORDER) const;
  // A subject's item with one component of `copies` of the product.
  COrderItem MakeItem(const std::string& key, const std::string& subjectKey, const std::string& productKey,
                      int copies) const;

  OrderProcEventLog events;
};
