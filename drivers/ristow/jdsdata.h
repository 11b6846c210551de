// The job-description (JDS) data of one control object: a list of image records, the record
// the setters fill before it is inserted, the slicing header, and the file format that writes
// and reads them. The hot-folder import fills the list from image names or an intermediate
// file, steered by the header settings that every control object of the library shares.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "win32/types.h"

namespace ristow {

struct CJdsRecord {
  std::string fileName;
  LONG imageRes = 0;
  LONG copies = 0;
  LONG sliceCurrent = -1;
  LONG sliceEnd = -1;
  float notchGapDistance = 0;
  LONG cut = 0;
  LONG endOfOrderNotch = 0;
  std::string jobName;
  std::string backprint;
  uint32_t fileTime = 0;  // seconds since 1970, from the hot-folder scan only

  bool operator==(const CJdsRecord&) const = default;
};

// How image names are read; one set per loaded library, shared by all its objects.
struct JdsHeaderSettings {
  LONG defaultImageRes = 200;
  LONG defaultCopies = 1;
  float defaultNotchGapDistance = 10.0f;
  LONG defaultCut = 0;
  LONG defaultEndOfOrderNotch = 0;
  std::string defaultJobName = "Job1";
  bool useDefaultImageRes = true;
  bool useDefaultCopies = true;
  bool useDefaultNotchGapDistance = true;
  bool useDefaultCut = true;
  bool useDefaultEndOfOrderNotch = true;
  bool useDefaultJobName = true;
  std::string customImageRes = "Res";
  std::string customCopies = "Copy";
  std::string customNotchGapDistance = "Gap";
  std::string customCut = "Cut";
  std::string customEndOfOrderNotch = "Notch";
  std::string customJobName = "Job";
  std::string fieldSeparator = "~";
  bool autoRes = false;
  bool autoNotch = false;
  bool autoJobName = false;
  LONG backprintOption = 0;
};
JdsHeaderSettings& HeaderSettings();

// Field numbers of SetCurrentField.
enum JdsField : int {
  kFieldFileName = 1,
  kFieldImageRes,
  kFieldCopies,
  kFieldNotchGapDistance,
  kFieldEndOfOrderNotch,
  kFieldCut,
  kFieldJobName,
  kFieldBackprint
};

// A path for the operating system: the program's backslashes become slashes.
std::string OsPath(const std::string& path);

class CJdsData {
 public:
  static constexpr uint32_t kStartIndex = 0;
  static constexpr uint32_t kStartCopy = 0;
  static constexpr double kAbsCutLength = 12000.0;
  static constexpr double kTrailLength = 60.0;

  LONG SetCurrentField(int field, const std::string& text);
  LONG SetCurrentField(int field, LONG number);
  LONG SetCurrentField(int field, float number);
  // -1 with the last error set for a negative index.
  LONG InsertRecord(LONG index);
  // -1 with the last error set for an index outside the list.
  LONG RemoveRecord(LONG index);
  // False for an index outside the list.
  bool RecordAt(LONG index, CJdsRecord& record) const;
  LONG SetCurrentSlice(LONG current, LONG end);

  void SetStartIndex(uint32_t value) { m_startIndex = value, m_headerOn = true; }
  void SetStartCopy(uint32_t value) { m_startCopy = value, m_headerOn = true; }
  void SetAbsCutLength(double value) { m_absCutLength = value, m_headerOn = true; }
  void SetTrailLength(double value) { m_trailLength = value, m_headerOn = true; }
  uint32_t StartIndex() const { return m_startIndex; }
  uint32_t StartCopy() const { return m_startCopy; }
  double AbsCutLength() const { return m_absCutLength; }
  double TrailLength() const { return m_trailLength; }
  bool HeaderOn() const { return m_headerOn; }

  void ResetData();
  bool WriteJds(const std::string& path);
  bool ReadJds(const std::string& path, bool append);
  bool EndsWithJdsSignature(const std::string& path);
  bool ProcessHotFolder(const std::string& path, bool append);

  // The file's text for the list, or false with the last error set.
  bool FormatJds(std::string& text);

  const std::vector<CJdsRecord>& Records() const { return m_records; }
  const CJdsRecord& Current() const { return m_current; }
  LONG CurrentIndex() const { return m_currentIndex; }
  const std::string& LastError() const { return m_lastError; }
  LONG SortOrder() const { return m_sortOrder; }
  void SetSortOrder(LONG order) { m_sortOrder = order; }

  // The parser of one image path into the working record; false with parseError set.
  bool ParseImageName(const std::string& path, CJdsRecord& record, std::string& parseError) const;

 private:
  bool ScanFolder(const std::string& path, bool append);
  bool ReadIntermediateFile(const std::string& path);
  void ApplyEndOfFolderMarks(size_t added);

  std::vector<CJdsRecord> m_records;
  CJdsRecord m_current;
  LONG m_currentIndex = 1;
  std::string m_lastError;
  uint32_t m_startIndex = kStartIndex;
  uint32_t m_startCopy = kStartCopy;
  double m_absCutLength = kAbsCutLength;
  double m_trailLength = kTrailLength;
  bool m_headerOn = false;
  LONG m_sortOrder = 0;
};

// Takes one valued field out of the name text (key: the separator and the field's name).
std::string ExtractField(std::string& nameText, const std::string& key, const std::string& separator);

}  // namespace ristow
