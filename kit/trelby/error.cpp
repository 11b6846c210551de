/*
 * Implements an error value carrying a code, message and source position, and a return code that
 * can be translated while the code it came from is remembered. The error is fixed at construction
 * apart from assignment, and its text form is put together on request.
 */
#include "trelby/error.h"

#include "trelby/variant.h"

namespace qel {

CError::CError(const char* file, int line, int code, const char* message)
    : m_file(file ? file : ""), m_line(line), m_code(code), m_message(message ? message : "") {}

CError::CError(const char* file, int line, int code, const std::string& message)
    : m_file(file ? file : ""), m_line(line), m_code(code), m_message(message) {}

// Passes no file, so the name stays empty and ToString leaves out the position line.
CError::CError(int code, const char* message) : CError(nullptr, 0, code, message) {}

CError::CError(int code, const std::string& message) : CError(nullptr, 0, code, message) {}

CError::CError(const CError& other) = default;
CError& CError::operator=(const CError& other) = default;
CError::~CError() = default;

// Only the codes are compared; errors with different messages or positions can be equal.
bool CError::operator==(const CError& other) const { return m_code == other.m_code; }
bool CError::operator!=(const CError& other) const { return m_code != other.m_code; }

int CError::GetErrorCode() const { return m_code; }
const std::string& CError::GetErrorMsg() const { return m_message; }
const std::string& CError::GetFilename() const { return m_file; }
int CError::GetLine() const { return m_line; }

std::string CError::ToString() const {
  std::string s = "Errorcode: " + gcToString(m_code) + "\n";
  if (!m_message.empty()) s += "Message: " + m_message + "\n";
  if (!m_file.empty()) s += "Filename: " + m_file + "(" + gcToString(m_line) + ")\n";
  return s;
}

CReturnCode::CReturnCode() : m_returnCode(0), m_errorCode(0) {}
CReturnCode::CReturnCode(int code) : m_returnCode(code), m_errorCode(code) {}
CReturnCode::CReturnCode(const CReturnCode& other) = default;

// Starts over with both codes equal, discarding an earlier translation.
CReturnCode& CReturnCode::operator=(int code) {
  m_returnCode = m_errorCode = code;
  return *this;
}

CReturnCode& CReturnCode::operator=(const CReturnCode& other) = default;

int CReturnCode::Transform(int value) {
  m_returnCode = value;
  return value;
}

// Tests the original code, not the translated one, so calls can be chained: from 5, TransformIf(5,
// 1) gives 1, and a following TransformIf(1, 9) still gives 1.
int CReturnCode::TransformIf(int errorCode, int value) {
  if (m_errorCode == errorCode) m_returnCode = value;
  return m_returnCode;
}

int CReturnCode::TransformIfNot(int errorCode, int value) {
  if (m_errorCode != errorCode) m_returnCode = value;
  return m_returnCode;
}

CReturnCode::operator int() const { return m_returnCode; }
int CReturnCode::GetReturnCode() const { return m_returnCode; }
int CReturnCode::GetErrorCode() const { return m_errorCode; }

}  // namespace qel
