// A fresh database job for identification and retouch tests, with a log of the events they raise.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "../orderprocessing/orderprocessingfixture.h"
#include "document/offers/identifyiteratorsql.h"

// "queue <queue> <page>;", "identified <order> <item> <status> <kind> <id>;", "retouch <kind> <id>;",
// "subject|family|folder <id>;", "items;", "itemchanged <order> <item>;", "begin;", "end;".
class IdentifyEventLog : public EventSink {
 public:
  void OnEvent(EventSource*, const Event& event) override;
  std::string log;
};

class IdentifySqlTest : public OrderProcSqlTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Detail columns of the three details tables, shared by every test (added once, kept).
  static void AddDetailColumns(sql::Server& server);
  // A field definition of the job: fieldSet 3 subjects, 5 families, 2 folders.
  void AddField(int fieldSet, int special, const std::string& name);
  std::string AddFolder(const std::string& name, const std::string& parent = "NULL");
  // A subject of the folder with its detail row.
  std::string AddNamedSubject(const std::string& key, const std::string& last, const std::string& first,
                              const std::string& number, const std::string& folder);
  // Every candidate as "id:description", joined by "|".
  static std::string Walk(COrderItemIdentifyIterator& iterator);
  // The candidate ids of a subject search, joined by ",".
  std::string Ids(std::unique_ptr<COrderItemIdentifyIterator> iterator);

  bool opened = false;
  IdentifyEventLog log;
};
