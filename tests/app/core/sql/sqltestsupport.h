// Shared pieces of the sql tests: a dialog hook that records message boxes, currencies from
// scaled numbers, and the value kinds every server must carry.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "afx/dialoghook.h"
#include "core/sql/server.h"

namespace sqltest {

class RecordingHook : public afx::DialogHook {
 public:
  RecordingHook() { m_previous = afx::SetDialogHook(this); }
  ~RecordingHook() override { afx::SetDialogHook(m_previous); }
  int MessageBox(HWND, const std::u16string& text, const std::u16string&, UINT type) override {
    texts.push_back(text);
    types.push_back(type);
    return IDOK;
  }
  std::optional<std::u16string> BrowseForFolder(HWND, const std::u16string&, const std::u16string&) override {
    return std::nullopt;
  }
  std::vector<std::u16string> texts;
  std::vector<UINT> types;

 private:
  afx::DialogHook* m_previous = nullptr;
};

// A currency from its value times 10000.
inline CY Cy(long long scaled) {
  CY c;
  c.int64 = scaled;
  return c;
}

inline std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

// The same value in the form a server gives back: compared through text, since SQLite keeps
// storage classes rather than declared kinds.
inline void ExpectSameValue(const sql::Value& expected, const sql::Value& actual) {
  if (expected.GetType() == sql::TypeBinary) {
    EXPECT_EQ(actual.m_bytes, expected.m_bytes);
  } else if (expected.GetType() == sql::TypeFloat || expected.GetType() == sql::TypeDouble) {
    EXPECT_DOUBLE_EQ(actual.ToDouble(), expected.ToDouble());
  } else {
    EXPECT_EQ(actual.ToQString(), expected.ToQString());
  }
}

}  // namespace sqltest
