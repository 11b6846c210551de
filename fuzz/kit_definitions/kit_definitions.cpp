// The kit's version definition files: attribute, attribute-bits, completion and content
// definitions. The first byte chooses the kind (modulo 4, in that order), the rest is the file.
// Each file is loaded and then used on a batch of every record kind. No writer exists for these
// files, so there is no round trip; the loaders must take any bytes at bounded cost.
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "../kit_batch/kitfuzz.h"
#include "trelby/variant.h"
#include "vexadriver/versions/versionmanager_attybits.h"
#include "vexadriver/versions/versionmanager_attydefinition.h"
#include "vexadriver/versions/versionmanager_completion.h"
#include "vexadriver/versions/versionmanager_content.h"

namespace {

using namespace qel;
using kitfuzz::Driver;

// A batch with an order, a frame and one record of every other kind, a few attributes set.
std::vector<_HVEXA*> NewBatch(VexaDriver& driver) {
  std::vector<_HVEXA*> records(1, nullptr);
  driver.CreateRecord(nullptr, BatchSection, records[0]);
  _HVEXA* order = nullptr;
  _HVEXA* frame = nullptr;
  _HVEXA* record = nullptr;
  driver.CreateRecord(records[0], OrderSection, order);
  driver.CreateRecord(order, FrameSection, frame);
  records.push_back(order);
  records.push_back(frame);
  for (auto [parent, kind] : {std::pair{records[0], BatchWorkRecord}, std::pair{records[0], BatchEventRecord},
                              std::pair{order, OrderWorkRecord}, std::pair{order, OrderEventRecord},
                              std::pair{frame, FrameWorkRecord}}) {
    if (driver.CreateRecord(parent, kind, record) == 0) records.push_back(record);
  }
  for (_HVEXA* r : records) {
    driver.SetAtty(r, 11, "4711");
    driver.SetAtty(r, 73, 2u);
    driver.SetAtty(r, 124, 1u);
    driver.SetAtty(r, 217, 1u);
  }
  return records;
}

void LoadAtty(const std::u16string& path, const CLogIF& log) {
  VersionManager_AttyDefinition set;
  if (set.LoadVersion(path.c_str(), log) != 0) return;
  const CVariant values[] = {CVariant(0u),  CVariant(-1),   CVariant(true),
                             CVariant("1"), CVariant(u"x"), CVariant("31.12.2003 23:59:59")};
  for (int id : set.GetAttyList()) {
    unsigned int type = 0, size = 0;
    set.GetAttyInformation(id, type, size);
    set.GetAttyName(id);
    set.GetTypeName(type);
    for (const CVariant& value : values) set.CheckAtty(id, value);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const char* const kPrefixes[] = {"atty_", "attybits_", "completion_", "content_"};
  const unsigned int kind = data[0] % 4;
  const std::filesystem::path file = kitfuzz::ScratchFolder() / (std::string(kPrefixes[kind]) + "4_2.txt");
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
  }
  const std::u16string path = kitfuzz::Wide(file);
  VexaDriver& driver = Driver();
  const kitfuzz::SilentLog log;
  if (kind == 0) {
    LoadAtty(path, log);
    return 0;
  }
  std::vector<_HVEXA*> records = NewBatch(driver);
  if (kind == 1) {
    VersionManager_AttyBitsDefinition set;
    if (set.LoadVersion(path.c_str(), log) == 0) set.SetDefaultBits(driver, records[0], 0, true);
  } else if (kind == 2) {
    VersionManager_CompletionDefinition set;
    if (set.LoadVersion(path.c_str(), log) == 0)
      for (_HVEXA* record : records)
        for (const char* id : {"", "24DP", "35ROMO", "AllBatches", "A"})
          set.CompleteRecord(driver, record, id, true);
  } else {
    VersionManager_ContentDefinition set;
    std::vector<CContentError> errors;
    if (set.LoadVersion(path.c_str(), log) == 0)
      for (_HVEXA* record : records) set.CheckContent(driver, record, true, errors);
  }
  driver.DeleteRecord(records[0]);
  return 0;
}
