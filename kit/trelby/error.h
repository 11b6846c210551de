// The kit's error object and result code.
#pragma once

#include <string>

#include "trelby/trelby.h"

namespace qel {

// Codes returned by the system-support library itself.
enum TrelbyCode : int {
  TRELBY_OK = 0,
  TRELBY_E_READONLY = 13,      // log file exists but may not be written
  TRELBY_E_LOCALTIME = 1000,   // local-time conversion failed
  TRELBY_E_CONVERT = 1001,     // no number in range, not "1"/"0", no valid date-time
  TRELBY_E_NULLSOURCE = 1011,  // required source argument is null
  TRELBY_E_NULLTARGET = 1012,  // binary date-time target is null
  TRELBY_E_NULLBUFFER = 1013,  // output buffer is null
  TRELBY_E_INIREAD = 1100,     // ini file cannot be opened for reading
  TRELBY_E_INIWRITE = 1101,    // ini file cannot be opened for writing
  TRELBY_E_NOSECTION = 1201,
  TRELBY_E_NOKEY = 1202,
  TRELBY_E_UNSET = 1203,     // the value is "???"
  TRELBY_E_CHARCONV = 1210,  // text not convertible between narrow and wide
};

// Thrown by value inside a kit library; the function that returns an int code catches it.
class TRELBY_API CError {
 public:
  CError(const char* file, int line, int code, const char* message);
  CError(const char* file, int line, int code, const std::string& message);
  CError(int code, const char* message);
  CError(int code, const std::string& message);
  CError(const CError& other);
  CError& operator=(const CError& other);
  ~CError();

  bool operator==(const CError& other) const;
  bool operator!=(const CError& other) const;

  int GetErrorCode() const;
  const std::string& GetErrorMsg() const;
  const std::string& GetFilename() const;
  int GetLine() const;
  std::string ToString() const;

 private:
  std::string m_file;
  int m_line;
  int m_code;
  std::string m_message;
};

// Keeps the code as first set beside a return code that may be translated outward.
class TRELBY_API CReturnCode {
 public:
  CReturnCode();
  CReturnCode(int code);
  CReturnCode& operator=(int code);
  CReturnCode& operator=(const CReturnCode& other);
  CReturnCode(const CReturnCode& other);

  int Transform(int value);
  int TransformIf(int errorCode, int value);
  int TransformIfNot(int errorCode, int value);

  operator int() const;
  int GetReturnCode() const;
  int GetErrorCode() const;

 private:
  int m_returnCode;
  int m_errorCode;
};

}  // namespace qel
