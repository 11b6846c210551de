// The function interface's record of the batches that have a file in the local data folder and
// where each came from, mirrored in a small text file ("Lw.btf": one "number=flag" line per
// event, CR LF line ends, a removed entry's flag overwritten in place with 'd').
#pragma once

#include <map>
#include <string>

namespace qel {

class CBatchTableFile {
 public:
  enum Origin : int { Local = 0, Requested = 1, None = 2 };

  CBatchTableFile() = default;
  virtual ~CBatchTableFile() = default;

  bool Attach(const std::u16string& tablePath, const std::u16string& dataPath);
  void AddBatch(int batchNumber, int origin);
  void RemoveBatch(int batchNumber);
  int GetOrigin(int batchNumber) const;
  int GetCount() const { return static_cast<int>(m_entries.size()); }
  bool GetBatchNumbers(int* numbers, unsigned int capacity) const;
  bool LocalFileExists(int batchNumber) const;
  bool Compact();

  int GetDeletedLines() const { return m_deletedLines; }
  // Byte offset of the entry's flag character in the file; -1 when absent.
  long GetPosition(int batchNumber) const;

 protected:
  // Replaces the table file by the compacted one; a test may make it fail.
  virtual bool _Rename(const std::string& from, const std::string& to);

 private:
  struct Entry {
    long position;
    int origin;
  };

  std::u16string m_tablePath;
  std::u16string m_dataPath;
  std::map<int, Entry> m_entries;
  int m_deletedLines = 0;
};

}  // namespace qel
