// The print command (Ctrl+P) and print setup: what to print, the sink the print settings
// select, the printing dialog, a counting walk for the page total and the printing walk, one
// error report and the events around it all. The document's two command handlers call these.
#pragma once

#include <functional>
#include <map>
#include <memory>

#include "output/printloop.h"

class CPrintTo;
class CPrintProgress;
class CWnd;
class EventSource;
class CPrintSource;
class CTheDocument;

struct CPrintCommand {
  CTheDocument* document = nullptr;
  // Where PrePrintEvent and PostPrintEvent are fired.
  EventSource* events = nullptr;
  CWnd* mainWindow = nullptr;
  CPrintRunWalk* run = nullptr;
  CPrintLoopJob* job = nullptr;
  CPrintSource* dialogSource = nullptr;
  PrintRunOptions options;

  // The steps a test replaces. Each default shows the real window or asks the real settings.
  // What to print: false unless OK; fills the chosen pages (ordinal to copies).
  std::function<bool(std::map<int, int>& pages)> askWhatToPrint;
  std::function<std::unique_ptr<CPrintTo>()> makeSink;
  // The printing dialog as the sink and the loop see it; shown while it lives.
  struct Progress {
    virtual ~Progress() = default;
    virtual CPrintProgress* GetProgress() = 0;
    virtual CPrintLoopView* GetView() = 0;
  };
  std::function<std::unique_ptr<Progress>(CWnd* owner)> showProgress;

  // How the last run ended, set before PostPrintEvent is fired.
  struct Outcome {
    bool failed = false;
    bool aborted = false;
    // What the operator was shown; empty when nothing was.
    CString message;
  };
  Outcome outcome;
};

// The whole sequence. A failure while the job is open ends it without commit, is reported once
// with the page it happened on, and PostPrintEvent follows; exceptions of the steps before
// (the print dialog, the sink's making) escape.
void RunPrintSequence(CPrintCommand& command);
// Command 32822: the sequence with every exception reported.
void OnPrintCommand(CPrintCommand& command);
// Command 32823: the print setup dialog, modal over the main window.
void OnPrintSetupCommand(CWnd* mainWindow);
