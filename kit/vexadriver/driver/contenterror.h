// One finding of a content check: record, attribute, code and text.
#pragma once

#include <string>

#include "vexadriver/vexaapi.h"

namespace qel {

class VexaDriver;
struct _HVEXA;

class VEXADRIVER_API CContentError {
 public:
  CContentError() = default;
  CContentError(_HVEXA* record, int attyId, int errorCode, const std::string& errorText)
      : m_record(record), m_attyId(attyId), m_errorCode(errorCode), m_errorText(errorText) {}
  CContentError(const CContentError&) = default;
  CContentError& operator=(const CContentError&) = default;

  // One finding per record and attribute, whatever its code and text.
  bool operator==(const CContentError& o) const { return m_record == o.m_record && m_attyId == o.m_attyId; }
  bool operator!=(const CContentError& o) const { return !(*this == o); }

  _HVEXA* GetRecord() const { return m_record; }
  int GetAttyID() const { return m_attyId; }
  int GetErrorCode() const { return m_errorCode; }
  const std::string& GetErrorText() const { return m_errorText; }

  std::string ToString(const VexaDriver& driver) const;

 private:
  _HVEXA* m_record = nullptr;
  int m_attyId = 0;
  int m_errorCode = 0;
  std::string m_errorText;
};

}  // namespace qel
