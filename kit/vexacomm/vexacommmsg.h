// A wire message in memory: a two-letter message key and its ordered keyed fields.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "trelby/binarybuffer.h"
#include "trelby/criticalsection.h"
#include "vexacomm/vexacommapi.h"

namespace qel {

// Two ASCII letters, the first in the low byte: the key's wire bytes read little-endian.
enum msgkey_t : std::int32_t {
  MSGKEY_NONE = 0,
  MSGKEY_BD = 0x4442,
  MSGKEY_BN = 0x4E42,
  MSGKEY_CM = 0x4D43,
  MSGKEY_ER = 0x5245,
  MSGKEY_ID = 0x4449,
  MSGKEY_NC = 0x434E,
  MSGKEY_PD = 0x4450,
  MSGKEY_PR = 0x5250,
  MSGKEY_RB = 0x4252,
  MSGKEY_RD = 0x4452,
  MSGKEY_RI = 0x4952,
  MSGKEY_RP = 0x5052,
  MSGKEY_RR = 0x5252,
  MSGKEY_RT = 0x5452,
  MSGKEY_RW = 0x5752,
  MSGKEY_TD = 0x4454,
  MSGKEY_UB = 0x4255,
};

enum dfkey_t : std::int32_t {
  DFKEY_NONE = 0,
  DFKEY_BN = 0x6E62,
  DFKEY_CI = 0x6963,
  DFKEY_CS = 0x7363,
  DFKEY_DN = 0x6E64,
  DFKEY_EC = 0x6365,
  DFKEY_EN = 0x6E65,
  DFKEY_ET = 0x7465,
  DFKEY_FD = 0x6466,
  DFKEY_FI = 0x6966,
  DFKEY_FN = 0x6E66,
  DFKEY_MI = 0x696D,
  DFKEY_MR = 0x726D,
  DFKEY_OR = 0x726F,
  DFKEY_ST = 0x7473,
  DFKEY_SV = 0x7673,
  DFKEY_TM = 0x6D74,
  DFKEY_UD = 0x6475,
  DFKEY_WT = 0x7477,
  DFKEY_TQ = 0x7174,
  DFKEY_ID = 0x6469,
  DFKEY_VERSION = 0x4076,  // "v@"
};

// The end word "EM" as a 16-bit value.
constexpr std::uint16_t VEXACOMM_ENDWORD = 0x4D45;
// Record separator framing delimited and counted data.
constexpr unsigned char VEXACOMM_RS = 0x1E;

class VEXACOMM_API VexaCommDataField {
 public:
  VexaCommDataField();
  VexaCommDataField(const VexaCommDataField& other);
  // Moves hand the bytes over, so a message's field list grows without copying data.
  VexaCommDataField(VexaCommDataField&& other) noexcept;
  ~VexaCommDataField();
  VexaCommDataField& operator=(const VexaCommDataField& other);
  VexaCommDataField& operator=(VexaCommDataField&& other) noexcept;
  bool operator==(const VexaCommDataField& other) const;
  bool operator!=(const VexaCommDataField& other) const;

  static dfkey_t MakeKey(char first, char second);
  static std::string Key2String(dfkey_t key);

  void Reset();
  void Set(dfkey_t key, const CBinaryBuffer& data);
  // Takes the buffer's bytes without copying; the argument is left empty.
  void SetSwapped(dfkey_t key, CBinaryBuffer& data);
  void Swap(VexaCommDataField& other);
  dfkey_t GetKey() const;
  const CBinaryBuffer& GetData() const;

 private:
  dfkey_t m_key;
  CBinaryBuffer m_data;
};

class VEXACOMM_API VexaCommMsg {
 public:
  VexaCommMsg();
  VexaCommMsg(const VexaCommMsg& other);
  ~VexaCommMsg();
  // Copies key and fields; each message keeps its own lock.
  VexaCommMsg& operator=(const VexaCommMsg& other);
  bool operator==(const VexaCommMsg& other) const;
  bool operator!=(const VexaCommMsg& other) const;

  static msgkey_t MakeKey(char first, char second);
  static std::string Key2String(msgkey_t key);

  void Reset();
  void AddDataFieldCopy(const VexaCommDataField& field);
  // Appends the field's contents without copying; the argument is left with key 0, no data.
  void AddDataFieldSwap(VexaCommDataField& field);
  // Past the last field: one shared empty field.
  const VexaCommDataField& GetDataField(unsigned int index) const;
  int GetDataFieldCount() const;
  msgkey_t GetKey() const;
  void SetKey(msgkey_t key);

 private:
  msgkey_t m_key;
  CCriticalSection::_handle_t m_lock;
  std::vector<VexaCommDataField> m_fields;
};

}  // namespace qel
