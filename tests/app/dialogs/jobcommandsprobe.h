// Driving CJobCommands from a test: its title changes recorded, a command's enable state read and
// a command sent the way the menu sends it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "afx/afxwin.h"
#include "dialogs/jobcommands.h"

inline CString U(const std::filesystem::path& p) { return CString(p.u16string().c_str()); }

class RecordingCommands : public CJobCommands {
 public:
  using CJobCommands::CJobCommands;
  std::vector<CString> titles;

 protected:
  void SetTitleSuffix(const CString& suffix) override { titles.push_back(suffix); }
};

struct StateProbe : CCmdUI {
  bool enabled = false;
  void Enable(BOOL on) override {
    enabled = on;
    m_bEnableChanged = TRUE;
  }
};

// Every command asked about must have an update handler.
inline bool Enabled(CCmdTarget& target, int id) {
  StateProbe probe;
  probe.m_nID = (UINT)id;
  EXPECT_TRUE(probe.DoUpdate(&target, FALSE)) << id;
  return probe.enabled;
}

inline void Command(CCmdTarget& target, int id) {
  EXPECT_TRUE(target.OnCmdMsg((UINT)id, CN_COMMAND, nullptr, nullptr)) << id;
}
