// The queue statistics dialog: the prints waiting in the selected queue or in all queues,
// grouped as the user chooses, with an export to a text file.
#pragma once

#include "afx/dialog.h"
#include "controls/gridctrl.h"
#include "queues/queuestatistics.h"

#define IDD_QUEUE_STATISTICS 192
#define IDC_QUEUE_STATISTICS_DESCRIPTION 3370
#define IDC_QUEUE_STATISTICS_PRICE_CODE 3371
#define IDC_QUEUE_STATISTICS_EXPORT 3372
#define IDC_QUEUE_STATISTICS_SELECTED 3373
#define IDC_QUEUE_STATISTICS_ALL 3374
#define IDC_QUEUE_STATISTICS_SIZE_CODE 3378
#define IDC_QUEUE_STATISTICS_UNIT 3380
#define IDC_QUEUE_STATISTICS_GRID 2700
#define IDS_QUEUE_STATISTICS_ALL_FILES 576
#define IDS_QUEUE_STATISTICS_TEXT_FILES 577
#define IDS_QUEUE_STATISTICS_EXPORT_TITLE 659
#define IDS_QUEUE_STATISTICS_NONE 1360

// Where the dialog's choices live between openings: the program options.
struct CQueueStatisticsChoices {
  int& groupBy;
  bool& all;
  bool metric;
};

class CQueueStatisticsDlg : public CDialog {
 public:
  CQueueStatisticsDlg(CQueueStatisticsSource& document, const CString& selectedQueue, CWnd* parent,
                      CQueueStatisticsChoices choices, CQueuePageMaker makePage);

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;

  const CQueueStatisticsTable& GetTable() const { return m_table; }
  CGridCtrl& GetGrid() { return m_grid; }

  int m_groupBy = 0;
  int m_queues = 0;

 protected:
  void OnGroupBy();
  void OnQueues();
  void OnExport();
  DECLARE_MESSAGE_MAP()

 private:
  void Refresh();
  // A handler's failure is shown, and the dialog stays open.
  template <class Step>
  void Guarded(Step step);

  CQueueStatisticsSource& m_document;
  CString m_selectedQueue;
  CQueueStatisticsChoices m_choices;
  CQueuePageMaker m_makePage;
  CQueueStatisticsTable m_table;
  CGridCtrl m_grid;
};

// The folder that the next export starts in; empty until the first export of the run.
CString& QueueStatisticsExportFolder();
