// Helpers shared by the operation groups of the advanced edition; not exported.
#pragma once

#include <ctime>
#include <string>

#include "trelby/error.h"
#include "trelby/logif.h"
#include "vexadriver/driver/vexadriver.h"

namespace qel::zyk {

// Attribute identifiers of the definition files that the operations rely on.
enum Atty : int {
  A_DealerNumber = 6,
  A_APSFIDNumber = 10,
  A_BatchNumber = 11,
  A_EnvelopeNumber = 18,
  A_MachineType = 19,
  A_FIDNumber = 21,
  A_MachineNumber = 27,
  A_NumberOfFrames = 30,
  A_NumberOfOrders = 32,
  A_NumberOfFilmRolls = 35,
  A_OperatorNumber = 37,
  A_PaperManufacturer = 38,
  A_PaperSurface = 39,
  A_PrintWidth = 41,
  A_PrintsRequested = 43,
  A_ImageID = 48,
  A_SoftwareVersion = 53,
  A_OperatorName = 69,
  A_CreationDateAndTime = 72,
  A_WorkCompletionFlag = 82,
  A_CustomerNumberDealer = 84,
  A_BackprintText = 91,
  A_FrameNumber = 98,
  A_FrameSequenceNumber = 99,
  A_PrintsMadeAllFormats = 119,
  A_WorkNumber = 124,
  A_WorkNumbersAssigned = 125,
  A_PrintsRequestedCFormat = 126,
  A_PrintsMadeCFormat = 127,
  A_PrintsRequestedHFormat = 131,
  A_PrintsMadeHFormat = 132,
  A_PrintsRequestedPFormat = 136,
  A_PrintsMadePFormat = 137,
  A_EventType = 150,
  A_CustomerNumberPhotofinisher = 204,
  A_WorkType = 216,
  A_RecordSequenceNumber = 217,
  A_EventDateAndTime = 224,
  A_RemovedIndicator = 225,
  A_QuantityRequested = 247,
  A_MachineMessageCode = 250,
  A_MachineMessageText = 251,
  A_QuestionableDataFlag = 278,
  A_OrderId = 281,
  A_ProductsMade = 285,
  A_VexaVersion = 288,
  A_RemovedRollReasonCode = 292,
  A_ShippingNumber = 294,
  A_NumberOfImages = 296,
  A_UnicodeBackprintText = 320,
  A_CustomerImageName = 344,
  A_WorkNumbersProduced = 350,
  A_WorkCompletedDateandTime = 352,
  A_ThumbnailID = 11004,
  A_ImageIDOriginal = 11028,
};

inline bool IsWorkRecord(VexaRecordID_t kind) { return kind >= 0x8001 && kind <= 0x8005; }
inline bool IsSection(VexaRecordID_t kind) { return (kind & 0x8000) && (kind & 0x0F00); }

// Thrown inside an operation, turned into its result by the operation's trap.
inline void Check(int code) {
  if (code != 0) throw CError(code, nullptr);
}

inline const CLogIF& Log(const VexaDriver& driver) { return driver.GetLogger(); }
inline bool LogActive(const VexaDriver& driver) { return driver.GetLogger().IsActive(); }
inline void LogLine(const VexaDriver& driver, const std::string& line) {
  const CLogIF& log = driver.GetLogger();
  if (log.IsActive()) log.Add(line);
}
inline void LogLine(const VexaDriver& driver, const char* line) {
  const CLogIF& log = driver.GetLogger();
  if (log.IsActive()) log.Add(std::string(line));
}
inline std::string Closing(const std::string& prefix, int code) {
  return code == 0 ? prefix + " Succeeded" : prefix + " Failed, ErrorCode=" + std::to_string(code);
}
// The closing line, built only for an active log.
inline void LogClosing(const VexaDriver& driver, const std::string& prefix, int code) {
  const CLogIF& log = driver.GetLogger();
  if (log.IsActive()) log.Add(Closing(prefix, code));
}
// The same for a fixed prefix, which becomes text only for an active log.
inline void LogClosing(const VexaDriver& driver, const char* prefix, int code) {
  const CLogIF& log = driver.GetLogger();
  if (log.IsActive()) log.Add(Closing(prefix, code));
}

// Holds the batch of a record for a scope when it can be had; a record outside the engine's
// batches is worked on without it.
class BatchHold {
 public:
  BatchHold(const VexaDriver& driver, const _HVEXA* record) : m_driver(driver) {
    if (!record) return;
    const _HVEXA* root = driver.GetRoot(record);
    m_batch = root ? root : record;
    m_held = driver.LockBatch(m_batch, true) == 0;
  }
  ~BatchHold() {
    if (m_held) m_driver.UnlockBatch(m_batch);
  }
  BatchHold(const BatchHold&) = delete;
  BatchHold& operator=(const BatchHold&) = delete;

 private:
  const VexaDriver& m_driver;
  const _HVEXA* m_batch = nullptr;
  bool m_held = false;
};

// The time the operations stamp into records, in seconds since 1970.
std::time_t Now();

}  // namespace qel::zyk
