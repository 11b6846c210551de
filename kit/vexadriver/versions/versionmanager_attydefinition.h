// One attribute definition set: the attributes one protocol version knows, read from one
// definition file.
#pragma once

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "trelby/variant.h"
#include "vexadriver/driver/vexaversion.h"
#include "vexadriver/vexaapi.h"

namespace qel {

class CLogIF;
class ImplAtty;
class ImplRecord;

// One attribute's definition.
struct _atty_s {
  unsigned short id = 0;
  unsigned short type = 0;
  unsigned int size = 0;
  std::string name;
  // Allowed intervals (from, until), bounds included; a value passes when it lies in any one.
  std::vector<std::pair<std::string, std::string>> ranges;
  // Allowed values as exact texts.
  std::vector<std::string> list;
  // The ranges' bounds converted as a value of boundsKind is compared, made when the definition is
  // read: a check then converts no text. Empty while not made or after the ranges changed.
  std::vector<std::pair<CVariant, CVariant>> bounds;
  int boundsKind = -1;
  // For whole-number and truth-value kinds: the bounds that converted, as numbers, made with bounds.
  std::vector<std::pair<long long, long long>> numberBounds;
};

// How new a definition file is ("# Version: 8.33"), not which protocol it describes.
struct FileVersion {
  unsigned int major = 0;
  unsigned int minor = 0;
};

// Codes of the attribute definitions.
enum VexaDefinitionCode : int {
  VEXA_E_BADDEFINITION = 1000,  // size does not suit Cardinal/Integer, or no type 1 to 11
  VEXA_E_NONAME = 1002,
  VEXA_E_BADATTYID = 10007,
  VEXA_E_BADATTYTYPE = 10026,
  VEXA_E_NOTALLOWED = 10028,  // not in the list or in no interval
  VEXA_E_NODEFINITIONFILES = 10200,
  VEXA_E_INVALIDFILE = 10201,
  VEXA_E_BADFOLDER = 10202,
  VEXA_E_NOVERSION = 10204,
  VEXA_E_UNDEFINED = 10205,
  VEXA_E_OLDERFILE = 10212,
};

// Check flags of an attribute a record holds.
enum VexaCheckFlag : unsigned char {
  VCF_Unknown = 1,
  VCF_Size = 2,
  VCF_Type = 4,
  VCF_Value = 8,
};

class VEXADRIVER_API VersionManager_AttyDefinition {
 public:
  VersionManager_AttyDefinition() = default;
  explicit VersionManager_AttyDefinition(VexaVersion version) : m_vexaVersion(version) {}
  VersionManager_AttyDefinition(const VersionManager_AttyDefinition& other);
  VersionManager_AttyDefinition& operator=(const VersionManager_AttyDefinition& other);
  // Moving keeps the entries where they are, so the look-up table stays valid.
  VersionManager_AttyDefinition(VersionManager_AttyDefinition&&) = default;
  VersionManager_AttyDefinition& operator=(VersionManager_AttyDefinition&&) = default;
  ~VersionManager_AttyDefinition() = default;

  // Adds the file's entries to those held (an id held already keeps its entry); the versions
  // become the file's.
  int LoadVersion(const char16_t* path, const CLogIF& log);

  int CheckAtty(int id, const CVariant& value) const;
  unsigned char CheckAtty(const ImplRecord* record, const ImplAtty* atty) const;
  // CheckAtty of the value as a variant, answered without one for the whole-number and truth-value
  // kinds: every set value is checked while checking is on.
  int CheckAttyValue(int id, int value) const;
  int CheckAttyValue(int id, unsigned int value) const;
  int CheckAttyValue(int id, bool value) const;

  int GetAttyInformation(int id, unsigned int& type, unsigned int& size) const;
  std::vector<int> GetAttyList() const;
  std::string GetAttyName(int id) const;
  std::string GetTypeName(unsigned int type) const;
  int AddAttyDefinition(int id, const char* name, unsigned int type, unsigned int size);
  int DelAttyDefinition(int id);
  FileVersion GetFileVersion() const { return m_fileVersion; }
  VexaVersion GetVexaVersion() const { return m_vexaVersion; }

 private:
  // False for a line whose id or size is no number or whose type word is unknown.
  bool _ParseLine(char* line);
  bool _CheckAttySize(const ImplRecord* record, const ImplAtty* atty, const _atty_s& entry) const;
  bool _CheckAttyType(const ImplRecord* record, const ImplAtty* atty, const _atty_s& entry) const;
  bool _CheckAttyValue(const ImplRecord* record, const ImplAtty* atty, const _atty_s& entry) const;
  const _atty_s* _Find(int id) const;
  template <class T>
  int _CheckNumber(int id, T value) const;
  // Lists an entry of m_entries in m_table, which grows to stay at most half full.
  void _Index(const _atty_s* entry);
  void _Reindex();

  std::unordered_map<unsigned short, _atty_s> m_entries;
  // The entries by id, open addressing on the id's low bits: every checked value looks its
  // definition up, and this takes neither a division nor a walk of a bucket's nodes.
  std::vector<const _atty_s*> m_table;
  FileVersion m_fileVersion;
  VexaVersion m_vexaVersion;
};

}  // namespace qel
