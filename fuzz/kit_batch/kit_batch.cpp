// Kit batches (.b00, the binary batch form): read, every value, content check, write, read again.
// A form that reads must write back into bytes that read as the same tree and write the same
// bytes again; anything else is a finding, as a crash is.
#include <cstdint>
#include <string>
#include <vector>

#include "kitfuzz.h"
#include "trelby/binarybuffer.h"

namespace {

using namespace qel;
using kitfuzz::Driver;
using kitfuzz::Finding;

// Reads every attribute of every record in every form a caller may ask for.
void Exercise(VexaDriver& driver, const std::vector<_HVEXA*>& batches) {
  for (_HVEXA* batch : batches) {
    driver.ToString(batch);
    std::vector<_HVEXA*> records;
    driver.GetChildList(batch, static_cast<VexaRecordID_t>(0), records, nullptr);
    records.push_back(batch);
    for (_HVEXA* record : records) {
      driver.ToStringID(record);
      driver.GetParentWork(record);
      std::vector<int> ids;
      driver.GetAttyList(record, ids);
      for (int id : ids) {
        int i;
        unsigned int u;
        bool b;
        std::string s;
        std::u16string w;
        driver.GetAtty(record, id, i);
        driver.GetAtty(record, id, u);
        driver.GetAtty(record, id, b);
        driver.GetAtty(record, id, s);
        driver.GetAtty(record, id, w);
        driver.GetAttySize(record, id, u);
        driver.GetAttyType(record, id, u);
        driver.GetAttyModifyBit(record, id, b);
        CBinaryBuffer raw;
        driver.RawGetAtty(record, id, raw);
      }
    }
    std::vector<CContentError> errors;
    driver.CheckContent(batch, true, errors);
  }
}

void DeleteAll(VexaDriver& driver, std::vector<_HVEXA*>& batches) {
  for (_HVEXA* batch : batches) driver.DeleteRecord(batch);
  batches.clear();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0xFFFFFFFFu) return 0;
  VexaDriver& driver = Driver();
  CBinaryBuffer form;
  if (size > 0) form.Append(data, static_cast<unsigned int>(size));

  VexaVersion version;
  std::vector<_HVEXA*> batches;
  if (driver.RawCreate(form, version, batches) != 0) return 0;
  Exercise(driver, batches);
  // A version header alone reads as no batch; the writer writes nothing for no batch.
  if (batches.empty()) return 0;

  CBinaryBuffer first;
  int code = driver.RawWrite(batches, first);
  if (code == 10024 || code == 10025) {
    // Values that read but have no binary form (integers of odd widths, unknown types) are
    // refused by the writer, never written damaged.
    DeleteAll(driver, batches);
    return 0;
  }
  if (code != 0) Finding("a batch that was read cannot be written", code);

  std::vector<_HVEXA*> again;
  VexaVersion versionAgain;
  if ((code = driver.RawCreate(first, versionAgain, again)) != 0)
    Finding("the written form does not read", code);
  if (again.size() != batches.size()) Finding("the written form reads as another number of batches", 0);
  for (size_t i = 0; i < batches.size(); ++i)
    if (driver.ToString(batches[i]) != driver.ToString(again[i]))
      Finding("the tree changed over write and read", 0);
  CBinaryBuffer second;
  if ((code = driver.RawWrite(again, second)) != 0) Finding("the tree read back cannot be written", code);
  if (!(first == second)) Finding("read, write, read and write give other bytes", 0);

  DeleteAll(driver, again);
  DeleteAll(driver, batches);
  return 0;
}
