// The kit's abstract log: holders keep their own Clone and ask IsActive before building a line.
#pragma once

#include <string>

#include "trelby/trelby.h"

namespace qel {

class TRELBY_API CLogIF {
 public:
  virtual ~CLogIF();
  virtual void Add(const std::u16string& text) const = 0;
  virtual void Add(const char16_t* text) const = 0;
  virtual void Add(const std::string& text) const = 0;
  virtual void Add(const char* text) const = 0;
  virtual const char* GetDescription() const = 0;
  // A new log of the same kind; the caller owns it.
  virtual CLogIF* Clone() const = 0;

  bool IsActive() const;
  void SetActive(bool active);

 protected:
  CLogIF();
  CLogIF(const CLogIF& other);
  CLogIF& operator=(const CLogIF& other);
  // "%d.%m.%Y %H:%M:%S " of the local time; null for a null buffer.
  char* _GetTimeString(char* buffer, unsigned int size) const;

 private:
  bool m_active;
};

}  // namespace qel
