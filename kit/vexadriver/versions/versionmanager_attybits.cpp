/*
 * Reads rules that give attributes a default Override, Modify or Manual bit, and applies them to
 * records through the driver. A definition collects the rules of one protocol version from an ini
 * file; the manager holds the definitions and picks one, by the record or by a version the caller
 * names. Applying a definition walks the records, then their attribute ids, then the rules, and
 * calls the driver's setter for each rule whose id matches. Rules take effect in the order they
 * were read, so a later one for the same id and bit overrides an earlier one.
 */
#include "vexadriver/versions/versionmanager_attybits.h"

#include <cstdlib>

#include "trelby/inifile.h"
#include "trelby/logif.h"
#include "trelby/os.h"
#include "trelby/variant.h"
#include "vexadriver/driver/vexadriver.h"
#include "vexadriver/versions/definitionfiles.h"

namespace qel {

namespace df = definitionfiles;

namespace {

// Bit codes 1, 2 and 3 in this order.
const char* const kBitNames[] = {"OverrideBit", "ModifyBit", "ManualBit"};

}  // namespace

int VersionManager_AttyBitsDefinition::LoadVersion(const char16_t* path, const CLogIF& log) {
  if (!path) return df::kNoPath;
  const std::u16string file(path);
  df::Log(log, "Loading AttyBitDefinition from file: " + df::Narrow(file));
  if (!df::ParseName(df::FileName(file), "attybits_", m_vexaVersion)) {
    df::Log(log, "\tError: Filename pattern wrong, must be 'attybits_N_N.txt'.");
    return -1;
  }
  CIniFile ini;
  ini.SetFilename(file);
  for (unsigned char bit = 1; bit <= 3; ++bit) {
    // The sections for 0 are read before those for 1, so an id listed under both OverrideBit_0 and
    // OverrideBit_1 first has the bit cleared and then set.
    for (int value = 0; value <= 1; ++value) {
      std::vector<std::pair<std::string, std::string>> entries;
      if (ini.GetSection(std::string(kBitNames[bit - 1]) + "_" + std::to_string(value), entries) != 0)
        continue;
      // Keys other than AttyID, in any letter case, are passed over, and the key may repeat within
      // a section to name several attributes.
      for (const auto& [key, text] : entries) {
        if (os_stricmpA(key.c_str(), "AttyID") != 0) continue;
        const int id = std::atoi(text.c_str());
        // atoi gives 0 for text that does not start with a number, so this test drops such entries
        // as well as ids below 1.
        if (id > 0) m_rules.emplace_back(id, bit, value == 1);
      }
    }
  }
  df::Log(log, "\tResult: Loaded version " + std::to_string(m_vexaVersion.GetMajor()) + "." +
                   std::to_string(m_vexaVersion.GetMinor()));
  return 0;
}

int VersionManager_AttyBitsDefinition::SetDefaultBits(VexaDriver& driver, _HVEXA* record, int attyId,
                                                      bool handleChilds) const {
  const CLogIF& log = driver.GetLogger();
  // The test keeps the message strings from being built when nothing would be logged.
  if (log.IsActive()) {
    log.Add("VersionManager_AttyBitsDefinition::SetDefaultBits:");
    log.Add("\thRecord: " + driver.ToStringID(record));
    log.Add("\tAttyID: " + std::to_string(attyId));
    log.Add("\tHandleChilds: " + gcToString(handleChilds));
  }
  if (!handleChilds && attyId != 0) {
    // One attribute of one record: set after every atty value, so without the lists below.
    for (const _rule_t& rule : m_rules) {
      if (rule.id != attyId) continue;
      if (rule.bit == 1) driver.SetAttyOverrideBit(record, attyId, rule.value);
      if (rule.bit == 2) driver.SetAttyModifyBit(record, attyId, rule.value);
      if (rule.bit == 3) driver.SetAttyManualBit(record, attyId, rule.value);
    }
    if (log.IsActive()) log.Add("VersionManager_AttyBitsDefinition::SetDefaultBits: Succeeded");
    return 0;
  }
  std::vector<_HVEXA*> records{record};
  // The record itself is already in the list, so the rules reach it as well as its children.
  if (handleChilds) driver.GetChildList(record, static_cast<VexaRecordID_t>(0), records, nullptr);
  for (_HVEXA* target : records) {
    std::vector<int> ids{attyId};
    // With attyId 0 the ids come from the record. The 0 that ids starts with does no harm if it
    // stays, since LoadVersion keeps no rule with an id below 1.
    if (attyId == 0) driver.GetAttyList(target, ids);
    for (int id : ids) {
      for (const _rule_t& rule : m_rules) {
        if (rule.id != id) continue;
        if (rule.bit == 1) driver.SetAttyOverrideBit(target, id, rule.value);
        if (rule.bit == 2) driver.SetAttyModifyBit(target, id, rule.value);
        if (rule.bit == 3) driver.SetAttyManualBit(target, id, rule.value);
      }
    }
  }
  if (log.IsActive()) log.Add("VersionManager_AttyBitsDefinition::SetDefaultBits: Succeeded");
  return 0;
}

std::vector<VexaVersion> VersionManager_AttyBits::GetSupportedVersions() const {
  return df::Versions(m_definitions);
}

int VersionManager_AttyBits::LoadVersions(const char16_t* folder, const CLogIF& log) {
  static const df::FolderKind kKind{"attybits_", "\tLoading all AttyBitDefinitions from directory ",
                                    "\tError: No AttyBitDefinition files found.",
                                    "\tListing all supported versions:"};
  return df::LoadFolder(m_definitions, m_defaultVersion, folder, log, kKind);
}

int VersionManager_AttyBits::SetDefaultVersion(VexaVersion version) {
  return df::SetDefault(GetSupportedVersions(), version, m_defaultVersion);
}

int VersionManager_AttyBits::SetDefaultBits(VexaDriver& driver, _HVEXA* record, int attyId,
                                            bool handleChilds) const {
  size_t index = 0;
  const int code = df::ChooseForRecord(driver, record, GetSupportedVersions(), m_defaultVersion, index);
  // index is used only when the code is 0. It counts in the list from GetSupportedVersions, which
  // therefore has to keep the order of m_definitions.
  return code != 0 ? code : m_definitions[index].SetDefaultBits(driver, record, attyId, handleChilds);
}

int VersionManager_AttyBits::SetDefaultBits(VexaDriver& driver, _HVEXA* record, VexaVersion version,
                                            int attyId, bool handleChilds) const {
  const int index = df::Choose(m_definitions, version, m_defaultVersion);
  // A negative index means there is no set to apply, so the driver is not called at all.
  if (index < 0) return df::kNoVersion;
  return m_definitions[static_cast<size_t>(index)].SetDefaultBits(driver, record, attyId, handleChilds);
}

}  // namespace qel
