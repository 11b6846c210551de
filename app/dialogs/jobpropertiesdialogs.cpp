/*
 * Copies a job's values into a modal dialog and, only when it closes with OK, copies the edited
 * ones back, so a cancel leaves the caller's variables as they were.
 */
#include "dialogs/jobpropertiesdialogs.h"

#include "controls/propertiesdlg.h"
#include "dialogs/dialogs_resource.h"
#include "dialogs/sqljobselectdlg.h"

bool ShowDatabaseJobProperties(HWND parent, CDatabaseJobProperties& properties) {
  CString title;
  if (!title.LoadString(IDS_FILE_PROPERTIES)) title = u"File Properties";
  CSqlJobSelectDlg dialog(parent ? CWnd::FromHandle(parent) : nullptr, title, properties.jobName,
                          properties.server, CSqlJobSelectDlg::ModeProperties, 0, properties.jobId,
                          properties.seasonId, properties.workspaceId, properties.accountId,
                          properties.offerId, properties.auxiliaryName, properties.auxiliaryPath);
  if (dialog.DoModal() != IDOK) return false;
  // The server and the job id go into the dialog but are not copied back; subSampleId only comes
  // back.
  properties.jobName = dialog.m_jobName;
  properties.seasonId = dialog.m_seasonId;
  properties.workspaceId = dialog.m_workspaceId;
  properties.accountId = dialog.m_accountId;
  properties.offerId = dialog.m_offerId;
  properties.subSampleId = dialog.m_subSampleId;
  // When m_auxiliary is off, name and path are both emptied, even if the dialog still holds text
  // for them.
  properties.auxiliaryName = dialog.m_auxiliary ? dialog.m_auxiliaryName : CString();
  properties.auxiliaryPath = dialog.m_auxiliary ? dialog.m_auxiliaryPath : CString();
  return true;
}

bool ShowJobFileSizes(HWND parent, int& importKiB, int& previewKiB) {
  CPropertiesDlg sheet(0, parent ? CWnd::FromHandle(parent) : nullptr);
  sheet.m_importLimit = importKiB;
  sheet.m_previewSize = previewKiB;
  if (sheet.DoModal() != IDOK) return false;
  importKiB = sheet.m_importLimit;
  previewKiB = sheet.m_previewSize;
  return true;
}
