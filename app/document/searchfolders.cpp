/*
 * Keeps the folder lists in one static table built on first use; Set replaces a list's contents,
 * so a reference from Get shows the new folders.
 */
#include "document/searchfolders.h"

namespace {
std::vector<CString>& Entry(SearchFolders::Table table, SearchFolders::Slot slot) {
  static std::vector<CString> tables[SearchFolders::TableCount][SearchFolders::SlotCount];
  return tables[table][slot];
}
}  // namespace

const std::vector<CString>& SearchFolders::Get(Table table, Slot slot) { return Entry(table, slot); }

void SearchFolders::Set(Table table, Slot slot, std::vector<CString> folders) {
  Entry(table, slot) = std::move(folders);
}
