/*
 * Holds the program's settings during a run, moves them between memory and the profile, and
 * applies what the options dialog changes. Some settings are static, the others belong to the
 * single object that GetOptions hands out. Load fills both kinds, along with the SQL settings and
 * the starting choices of the file dialogs; Save collects those choices again before it writes.
 * Load therefore has to run before Save. RunDialog works on a copy and, once accepted, publishes
 * the search folders and tells the program about the change.
 */
#include "shell/options.h"

#include <algorithm>
#include <set>

#include "afx/afxwin.h"
#include "core/cutmarks.h"
#include "core/sql/sqlsettings.h"
#include "core/stringutils.h"
#include "dialogs/jobfiledialog.h"
#include "document/searchfolders.h"
#include "pages/infosource/foldersettings.h"
#include "registry/profile.h"
#include "shell/orlenthapp.h"
#include "shell/resource.h"
#include "win32/codepage.h"

namespace {

constexpr const char16_t* kSettings = u"Settings";
constexpr const char16_t* kQueueStatistics = u"Queue Statistics";

// Entry i names the profile key of ImagesCorrect[i], so the order must match that array and
// kImagesCorrectInitial: the digits 0 to 9 first, then divide, multiply, minus, plus and dot.
constexpr const char16_t* kImagesCorrectNames[kImagesCorrectKeys] = {
    u"ImagesCorrect0",     u"ImagesCorrect1",    u"ImagesCorrect2",      u"ImagesCorrect3",
    u"ImagesCorrect4",     u"ImagesCorrect5",    u"ImagesCorrect6",      u"ImagesCorrect7",
    u"ImagesCorrect8",     u"ImagesCorrect9",    u"ImagesCorrectDivide", u"ImagesCorrectMultiply",
    u"ImagesCorrectMinus", u"ImagesCorrectPlus", u"ImagesCorrectDot"};

// Reads from one section with the current value as default.
class Reader {
 public:
  // Only a reference and a bare pointer are kept, so the profile and the section text must outlive
  // the reader.
  Reader(const CWinAppProfile& profile, const char16_t* section) : p_(profile), s_(section) {}
  void Int(const char16_t* key, int& value) const { value = (int)p_.GetProfileInt(s_, key, value); }
  void Bool(const char16_t* key, bool& value) const { value = p_.GetProfileInt(s_, key, value ? 1 : 0) != 0; }
  void Text(const char16_t* key, CString& value) const {
    value = p_.GetProfileString(s_, key, value.GetString());
  }
  // A value outside 0..max becomes 0.
  void Clamped(const char16_t* key, int& value, int max) const {
    Int(key, value);
    // An out-of-range value is not moved to the nearest limit: with max 3, a stored 5 gives 0, not
    // 3, and -1 gives 0 as well.
    if (value < 0 || value > max) value = 0;
  }

 private:
  const CWinAppProfile& p_;
  const char16_t* s_;
};

class Writer {
 public:
  Writer(CWinAppProfile& profile, const char16_t* section) : p_(profile), s_(section) {}
  void Int(const char16_t* key, int value) const { p_.WriteProfileInt(s_, key, value); }
  void Bool(const char16_t* key, bool value) const { p_.WriteProfileInt(s_, key, value ? 1 : 0); }
  void Text(const char16_t* key, const CString& value) const {
    p_.WriteProfileString(s_, key, value.GetString());
  }
  void IntWhenSet(const char16_t* key, int value) const {
    // A zero is stored as no entry at all: the null string removes the key, and the next Load gets
    // its default of 0. Use this only for values whose default is 0.
    if (value != 0)
      Int(key, value);
    else
      p_.WriteProfileString(s_, key, nullptr);
  }

 private:
  CWinAppProfile& p_;
  const char16_t* s_;
};

// The size is kept as text because it has a fraction. A missing key, zero or a negative number
// gives 11, so callers get a size above zero.
float ReadViewSize(const CWinAppProfile& profile, const char16_t* key) {
  const double value = ParseDouble(profile.GetProfileString(kSettings, key, u"11"));
  return value > 0 ? (float)value : 11.0f;
}

// One decimal is all that survives a save: 8.27 is stored as 8.3 and comes back as 8.3 in the next
// run.
CString FormatViewSize(float value) {
  CString text;
  text.Format(u"%.1f", (double)value);
  return text;
}

// The default steps in only for a missing key. A key stored with empty text gives the character 0,
// which differs from the default character.
char16_t FirstCharacter(const CWinAppProfile& profile, const char16_t* key, const char16_t* defaultText) {
  CString text = profile.GetProfileString(kSettings, key, defaultText);
  return text.IsEmpty() ? char16_t(0) : text[0];
}

// The connection as this run found it: another program (scripts/jobdb moving the private server)
// may store a newer one while this one runs, and that one must survive this run's exit.
CSqlSettings g_sqlAsLoaded;

}  // namespace

// The starting action for each key, in the order of kImagesCorrectNames: digit 0 has action 8,
// divide has 9 and dot has 7. Values must stay within 0..12, the range that Load accepts.
const int COptions::kImagesCorrectInitial[kImagesCorrectKeys] = {8,  2,  4, 6,  1, 3, 5, 0,
                                                                 10, 12, 9, 11, 0, 0, 7};

// Where Load reads through the Reader, the values set here are also the defaults for missing keys.
// Where Load passes a literal default instead, that literal decides, so a changed default has to
// be changed there too.
CString COptions::FilesPath;
int COptions::QueueStatisticsGroupBy = 0;
bool COptions::QueueStatisticsAll = false;
CString COptions::QueueStatisticsExportPath;
int COptions::QueueFilterDays = 7;
int COptions::DefaultDraftSize = 524288;
bool COptions::ResizeDraftOnly = false;
std::map<int, int> COptions::DraftSizes;
int COptions::ImagesFilter = 0;
bool COptions::ImagesFilterUsingPrimary = false;
bool COptions::ImagesFilterUsingPoses = false;
CString COptions::ImagesFilterUsingPose;
bool COptions::ImagesFilterNot = false;
bool COptions::ImagesFilterDefault = false;
int COptions::ImagesFilterMatched = 0;
int COptions::MatchFilter = 0;
int COptions::OrdersFilter = 0;
int COptions::OrdersSort = 0;
bool COptions::OrdersSortDescending = false;
bool COptions::OrdersShowCompleted = false;
int COptions::OrdersQueue = 1;
bool COptions::OrdersOrdersOpenCustomerEdit = false;
bool COptions::CheckPreOrders = false;
bool COptions::HasOrderedQueue = true;
bool COptions::HasOrderedQueueAny = true;
bool COptions::HasOrderedOrder = false;
bool COptions::HasOrderedOrderPack = true;
CString COptions::HasOrderedOrderPackIgnore;
bool COptions::HasOrderedOrderComposite = false;
bool COptions::HasOrderedOrderGroup = false;
bool COptions::PagePopup = false;
bool COptions::FileOnNew = false;
char16_t COptions::PrintSectionChar = u'^';
char16_t COptions::PrintIndexChar = u'#';
bool COptions::FilterTemplates = false;
bool COptions::MatchTableLocked = false;
bool COptions::MatchTableSlide = false;
bool COptions::PrimaryIsFirst = false;
CString COptions::UnphotographedPath;
int COptions::SpillSuppressColor = 8355711;
bool COptions::MonitorTemplatePaths = true;
int COptions::JobTypes = 0;
bool COptions::JobIndependentFromFrom = false;
bool COptions::JobSentToSQL = false;
int COptions::JobAutoRefresh = 0;
bool COptions::ExportToVOJIncludeImages = true;
bool COptions::ExportToVOJIncludeOrders = true;
bool COptions::ExportToVOJIncludeOffer = false;
bool COptions::CorrectTemplateHolePlacement = false;
CString COptions::DesignsReportPath;
std::vector<DetailsColumn> COptions::DetailsColumns = COptions::InitialDetailsColumns();
CString COptions::OrderFilter;
COptions::DialogRunner COptions::s_dialogRunner = nullptr;
void (*COptions::s_reloadDesignSets)() = nullptr;

// Sets the key bindings before any Load, since a binding missing from the profile keeps the value
// found here.
COptions::COptions() {
  std::copy(std::begin(kImagesCorrectInitial), std::end(kImagesCorrectInitial), ImagesCorrect);
}

// The list order is the column order: 1 to 8, then 20, 19 and 9, then 10 to 18. Each id from 1 to
// 20 appears once, which LoadDetailsColumns relies on to end up with a complete list.
std::vector<DetailsColumn> COptions::InitialDetailsColumns() {
  std::vector<DetailsColumn> list = {{1, true},  {2, true},  {3, true},   {4, false},  {5, false}, {6, false},
                                     {7, false}, {8, false}, {20, false}, {19, false}, {9, false}};
  for (int id = 10; id <= 18; ++id) list.push_back({id, true});
  return list;
}

// The flag lives in the SQL settings, so it reaches the profile only when Save writes those.
bool COptions::RememberPassword() { return GetSqlSettings().m_rememberPassword; }
void COptions::SetRememberPassword(bool remember) { GetSqlSettings().m_rememberPassword = remember; }

int COptions::GetDraftSize(int kind) {
  // Looks up with find rather than the index operator, so asking for an unknown kind answers 0
  // without adding an entry.
  auto it = DraftSizes.find(kind);
  return it == DraftSizes.end() ? 0 : it->second;
}

// Save writes only the kinds -2 and -1; a size stored under another kind lasts for this run.
void COptions::StoreDraftSize(int kind, int size) { DraftSizes[kind] = size; }

// Reads "id,flag" pairs separated by semicolons and puts the columns in that order. From
// "3,0;1,1;3,1;25,1;7" it takes column 3 hidden and column 1 visible, then skips the repeated 3,
// the unknown 25 and the 7 without a flag. The columns not named follow in their present order
// with their present visibility. Empty text changes nothing.
void COptions::LoadDetailsColumns(const CString& text) {
  if (text.IsEmpty()) return;
  std::vector<DetailsColumn> taken;
  std::set<int> ids;
  const std::u16string& s = text.GetStdString();
  size_t start = 0;
  // The last piece has no semicolon after it, so its end is the text size and start then becomes
  // size + 1, which ends the loop.
  while (start <= s.size()) {
    size_t end = s.find(u';', start);
    if (end == std::u16string::npos) end = s.size();
    const std::u16string piece = s.substr(start, end - start);
    start = end + 1;
    const size_t comma = piece.find(u',');
    if (comma == std::u16string::npos) continue;
    std::u16string idText = piece.substr(0, comma);
    std::u16string flagText = piece.substr(comma + 1);
    // Anything after a second comma is dropped: "3,1,5" reads like "3,1".
    if (size_t second = flagText.find(u','); second != std::u16string::npos) flagText.resize(second);
    const int id = _wtoi(idText.c_str());
    // _wtoi answers 0 for text that is not a number, so such ids fail the lower limit. For a
    // repeated id the first entry wins.
    if (id <= 0 || id > 20 || ids.count(id)) continue;
    ids.insert(id);
    taken.push_back({id, _wtoi(flagText.c_str()) != 0});
  }
  // Without this step, a stored list that lacks a column would remove it from the program, and the
  // next Save would make that permanent.
  for (const DetailsColumn& column : DetailsColumns)
    if (!ids.count(column.id)) taken.push_back(column);
  DetailsColumns = std::move(taken);
}

// The counterpart of LoadDetailsColumns: column 3 hidden followed by column 1 visible gives
// "3,0;1,1". Position is not written separately; the order of the entries carries it.
CString COptions::DetailsColumnsText() {
  CString text;
  for (size_t i = 0; i < DetailsColumns.size(); ++i) {
    CString entry;
    entry.Format(u"%d,%d", DetailsColumns[i].id, DetailsColumns[i].visible ? 1 : 0);
    if (i) text += u";";
    text += entry;
  }
  return text;
}

// Can run again on a live object, but missing keys then behave in two ways: those read through the
// Reader keep their current value, while those with a literal default go back to it.
void COptions::Load(const CWinAppProfile& profile) {
  const Reader r(profile, kSettings);
  const Reader q(profile, kQueueStatistics);
  FilesPath = profile.GetProfileString(kSettings, u"FilesPath", u"");
  UseMetricUnits = profile.GetProfileInt(kSettings, u"UseMetricUnits", 0) != 0;
  ViewSizeWidth = ReadViewSize(profile, u"ViewSizeWidth");
  ViewSizeHeight = ReadViewSize(profile, u"ViewSizeHeight");
  r.Text(u"EditImageEXE", EditImageEXE);
  r.Clamped(u"EditImageFormat", EditImageFormat, 1);
  ViewImageTags = profile.GetProfileInt(kSettings, u"ViewImageTags", 0) != 0;
  ViewImageTagExt = profile.GetProfileInt(kSettings, u"ViewImageTagExt", 1) != 0;
  ViewImageTagged = profile.GetProfileInt(kSettings, u"ViewImageTagged", 1) != 0;
  ClickImageOnOff = profile.GetProfileInt(kSettings, u"ClickImageOnOff", 1) != 0;
  SolidARLines = profile.GetProfileInt(kSettings, u"SolidARLines", 0) != 0;
  QueueResetCopies = profile.GetProfileInt(kSettings, u"QueueResetCopies", 1) != 0;
  QueueViewPreview = profile.GetProfileInt(kSettings, u"QueueViewPreview", 1) != 0;
  QueueViewOthers = profile.GetProfileInt(kSettings, u"QueueViewOthers", 0) != 0;
  QueueFollowObject = profile.GetProfileInt(kSettings, u"QueueFollowObject", 0) != 0;
  q.Int(u"GroupBy", QueueStatisticsGroupBy);
  QueueStatisticsAll = profile.GetProfileInt(kQueueStatistics, u"All", 0) != 0;
  QueueStatisticsExportPath = profile.GetProfileString(kQueueStatistics, u"ExportPath", u"");
  q.Int(u"QueueFilterDays", QueueFilterDays);
  r.Int(u"DefaultDraftSize", DefaultDraftSize);
  r.Bool(u"ResizeDraftOnly", ResizeDraftOnly);
  // Each key holds the other kind's size; kept so that existing profiles read the same.
  DraftSizes[-2] = (int)profile.GetProfileInt(kSettings, u"ImagePreviewSizeGroup", 0);
  DraftSizes[-1] = (int)profile.GetProfileInt(kSettings, u"ImagePreviewSizeIndividual", 0);
  r.Clamped(u"ImagesFilter", ImagesFilter, 3);
  r.Bool(u"ImagesFilterUsingPrimary", ImagesFilterUsingPrimary);
  r.Bool(u"ImagesFilterUsingPoses", ImagesFilterUsingPoses);
  r.Text(u"ImagesFilterUsingPose", ImagesFilterUsingPose);
  r.Bool(u"ImagesFilterNot", ImagesFilterNot);
  r.Bool(u"ImagesFilterDefault", ImagesFilterDefault);
  r.Int(u"ImagesFilterMatched", ImagesFilterMatched);
  r.Clamped(u"MatchFilter", MatchFilter, 3);
  r.Clamped(u"OrdersFilter", OrdersFilter, 4);
  r.Clamped(u"OrdersSort", OrdersSort, 2);
  r.Bool(u"OrdersSortDescending", OrdersSortDescending);
  r.Bool(u"OrdersShowCompleted", OrdersShowCompleted);
  r.Clamped(u"OrdersQueue", OrdersQueue, 2);
  r.Bool(u"OrdersOrdersOpenCustomerEdit", OrdersOrdersOpenCustomerEdit);
  r.Bool(u"CheckPreOrders", CheckPreOrders);
  r.Bool(u"HasOrderedQueue", HasOrderedQueue);
  r.Bool(u"HasOrderedQueueAny", HasOrderedQueueAny);
  r.Bool(u"HasOrderedOrder", HasOrderedOrder);
  r.Bool(u"HasOrderedOrderPack", HasOrderedOrderPack);
  r.Text(u"HasOrderedOrderPackIgnore", HasOrderedOrderPackIgnore);
  r.Bool(u"HasOrderedOrderComposite", HasOrderedOrderComposite);
  r.Bool(u"HasOrderedOrderGroup", HasOrderedOrderGroup);
  r.Bool(u"PagePopup", PagePopup);
  r.Bool(u"ImagesCorrectSpins", ImagesCorrectSpins);
  r.Bool(u"ImagesCorrectDirectionKeys", ImagesCorrectDirectionKeys);
  r.Bool(u"ImagesCorrectUseKbd", ImagesCorrectUseKbd);
  // A binding outside 0..12 becomes 0, which is an action in its own right and not the key's
  // initial binding.
  for (int i = 0; i < kImagesCorrectKeys; ++i) r.Clamped(kImagesCorrectNames[i], ImagesCorrect[i], 12);
  r.Bool(u"ImagesCorrectUseDevice", ImagesCorrectUseDevice);
  r.Bool(u"ImagesCorrectUseFaceDetect", ImagesCorrectUseFaceDetect);
  r.Bool(u"FileOnNew", FileOnNew);
  PrintSectionChar = FirstCharacter(profile, u"PrintSectionChar", u"^");
  PrintIndexChar = FirstCharacter(profile, u"PrintIndexChar", u"#");
  r.Bool(u"FilterTemplates", FilterTemplates);
  r.Bool(u"MatchTableLocked", MatchTableLocked);
  r.Bool(u"MatchTableSlide", MatchTableSlide);
  r.Bool(u"PrimaryIsFirst", PrimaryIsFirst);
  r.Text(u"UnphotographedPath", UnphotographedPath);
  r.Int(u"Primatte\\SpillSuppressColor", SpillSuppressColor);
  MonitorTemplatePaths = profile.GetProfileInt(kSettings, u"MonitorTemplatePaths", 1) != 0;
  GetSqlSettings().Load(profile);
  // The snapshot must be taken right after loading, before anything in this run alters the
  // settings. Save compares the profile with it to find out whether someone else has written a
  // newer connection.
  g_sqlAsLoaded = GetSqlSettings();
  LastOpenSeason = (int)profile.GetProfileInt(kSettings, u"SQL\\LastOpenSeason", 0);
  LastOpenWorkspace = (int)profile.GetProfileInt(kSettings, u"SQL\\LastOpenWorkspace", 0);
  LastOpenAccount = (int)profile.GetProfileInt(kSettings, u"SQL\\LastOpenAccount", 0);
  JobTypes = (int)profile.GetProfileInt(kSettings, u"JobTypes", 0);
  // Checked by hand because the default here is 0 rather than the current value, which the Reader
  // would use.
  if (JobTypes < 0 || JobTypes > 3) JobTypes = 0;
  JobIndependentFromFrom = profile.GetProfileInt(kSettings, u"JobIndependentFromFrom", 0) != 0;
  JobSentToSQL = profile.GetProfileInt(kSettings, u"JobSentToSQL", 0) != 0;
  JobAutoRefresh = (int)profile.GetProfileInt(kSettings, u"JobAutoRefresh", 0);
  ExportToVOJIncludeImages = profile.GetProfileInt(kSettings, u"ExportToVOJIncludeImages", 1) != 0;
  ExportToVOJIncludeOrders = profile.GetProfileInt(kSettings, u"ExportToVOJIncludeOrders", 1) != 0;
  ExportToVOJIncludeOffer = profile.GetProfileInt(kSettings, u"ExportToVOJIncludeOffer", 0) != 0;
  // The file dialogs' boxes start from the stored choices.
  CFileExportToOpenDlg::s_includeImages = ExportToVOJIncludeImages ? 1 : 0;
  CFileExportToOpenDlg::s_includeOrders = ExportToVOJIncludeOrders ? 1 : 0;
  CFileExportToOpenDlg::s_includeOffer = ExportToVOJIncludeOffer ? 1 : 0;
  CFileOpenForSQLDlg::s_independentJob = JobIndependentFromFrom ? 1 : 0;
  r.Bool(u"CorrectTemplateHolePlacement", CorrectTemplateHolePlacement);
  DesignsReportPath = profile.GetProfileString(kSettings, u"DesignsReportPath", u"");
  // A missing key yields empty text, which leaves the column list as it is.
  LoadDetailsColumns(profile.GetProfileString(kSettings, u"DetailsColumns", u""));
}

// Although const, this updates four static options from the file dialogs first. For these the
// dialogs' values win, so code that sets only the option loses its change here.
void COptions::Save(CWinAppProfile& profile) const {
  // The user changes these choices in the file dialogs; they are kept as last chosen there.
  JobIndependentFromFrom = CFileOpenForSQLDlg::s_independentJob != 0;
  ExportToVOJIncludeImages = CFileExportToOpenDlg::s_includeImages != 0;
  ExportToVOJIncludeOrders = CFileExportToOpenDlg::s_includeOrders != 0;
  ExportToVOJIncludeOffer = CFileExportToOpenDlg::s_includeOffer != 0;
  const Writer w(profile, kSettings);
  const Writer q(profile, kQueueStatistics);
  w.Text(u"FilesPath", FilesPath);
  w.Bool(u"UseMetricUnits", UseMetricUnits);
  w.Text(u"ViewSizeWidth", FormatViewSize(ViewSizeWidth));
  w.Text(u"ViewSizeHeight", FormatViewSize(ViewSizeHeight));
  w.Text(u"EditImageEXE", EditImageEXE);
  w.Int(u"EditImageFormat", EditImageFormat);
  w.Bool(u"ViewImageTags", ViewImageTags);
  w.Bool(u"ViewImageTagExt", ViewImageTagExt);
  w.Bool(u"ViewImageTagged", ViewImageTagged);
  w.Bool(u"ClickImageOnOff", ClickImageOnOff);
  w.Bool(u"SolidARLines", SolidARLines);
  w.Bool(u"QueueResetCopies", QueueResetCopies);
  w.Bool(u"QueueViewPreview", QueueViewPreview);
  w.Bool(u"QueueViewOthers", QueueViewOthers);
  w.Bool(u"QueueFollowObject", QueueFollowObject);
  q.Int(u"GroupBy", QueueStatisticsGroupBy);
  q.Bool(u"All", QueueStatisticsAll);
  q.Text(u"ExportPath", QueueStatisticsExportPath);
  q.Int(u"QueueFilterDays", QueueFilterDays);
  w.Int(u"DefaultDraftSize", DefaultDraftSize);
  w.Bool(u"ResizeDraftOnly", ResizeDraftOnly);
  // Adds a missing kind as 0 and leaves an existing size alone; a kind at 0 then has its key
  // removed.
  for (int kind : {-2, -1}) DraftSizes.try_emplace(kind, 0);
  w.IntWhenSet(u"ImagePreviewSizeGroup", DraftSizes[-2]);
  w.IntWhenSet(u"ImagePreviewSizeIndividual", DraftSizes[-1]);
  w.Int(u"ImagesFilter", ImagesFilter);
  w.Bool(u"ImagesFilterUsingPrimary", ImagesFilterUsingPrimary);
  w.Bool(u"ImagesFilterUsingPoses", ImagesFilterUsingPoses);
  w.Text(u"ImagesFilterUsingPose", ImagesFilterUsingPose);
  w.Bool(u"ImagesFilterNot", ImagesFilterNot);
  w.Bool(u"ImagesFilterDefault", ImagesFilterDefault);
  w.Int(u"ImagesFilterMatched", ImagesFilterMatched);
  w.Int(u"MatchFilter", MatchFilter);
  w.Int(u"OrdersFilter", OrdersFilter);
  w.Int(u"OrdersSort", OrdersSort);
  w.Bool(u"OrdersSortDescending", OrdersSortDescending);
  w.Bool(u"OrdersShowCompleted", OrdersShowCompleted);
  w.Int(u"OrdersQueue", OrdersQueue);
  w.Bool(u"OrdersOrdersOpenCustomerEdit", OrdersOrdersOpenCustomerEdit);
  w.Bool(u"CheckPreOrders", CheckPreOrders);
  w.Bool(u"HasOrderedQueue", HasOrderedQueue);
  w.Bool(u"HasOrderedQueueAny", HasOrderedQueueAny);
  w.Bool(u"HasOrderedOrder", HasOrderedOrder);
  w.Bool(u"HasOrderedOrderPack", HasOrderedOrderPack);
  w.Text(u"HasOrderedOrderPackIgnore", HasOrderedOrderPackIgnore);
  w.Bool(u"HasOrderedOrderComposite", HasOrderedOrderComposite);
  w.Bool(u"HasOrderedOrderGroup", HasOrderedOrderGroup);
  w.Bool(u"PagePopup", PagePopup);
  w.Bool(u"ImagesCorrectSpins", ImagesCorrectSpins);
  w.Bool(u"ImagesCorrectDirectionKeys", ImagesCorrectDirectionKeys);
  w.Bool(u"ImagesCorrectUseKbd", ImagesCorrectUseKbd);
  // Written always: 0 is an action of its own, and a missing value would load the initial binding.
  for (int i = 0; i < kImagesCorrectKeys; ++i) w.Int(kImagesCorrectNames[i], ImagesCorrect[i]);
  w.Bool(u"ImagesCorrectUseDevice", ImagesCorrectUseDevice);
  w.Bool(u"ImagesCorrectUseFaceDetect", ImagesCorrectUseFaceDetect);
  w.Bool(u"FilterTemplates", FilterTemplates);
  w.Bool(u"MatchTableLocked", MatchTableLocked);
  w.Bool(u"MatchTableSlide", MatchTableSlide);
  w.Bool(u"PrimaryIsFirst", PrimaryIsFirst);
  w.Text(u"UnphotographedPath", UnphotographedPath);
  w.Int(u"Primatte\\SpillSuppressColor", SpillSuppressColor);
  // The SQL settings are written only if the profile still holds what this run last saw. Loaded A
  // and changed to B: the profile still has A, so B is written. If another program has stored C
  // meanwhile, C differs from A and stays, and this run's own SQL changes are not kept.
  CSqlSettings stored;
  stored.Load(profile);
  if (stored == g_sqlAsLoaded) {
    GetSqlSettings().Save(profile);
    // The snapshot moves on to what was just written; otherwise a second Save in the same run
    // would take this run's own settings for someone else's. Reading it back keeps the comparison
    // between values that both came from the profile.
    g_sqlAsLoaded.Load(profile);
  }
  w.IntWhenSet(u"SQL\\LastOpenSeason", LastOpenSeason);
  w.IntWhenSet(u"SQL\\LastOpenWorkspace", LastOpenWorkspace);
  w.IntWhenSet(u"SQL\\LastOpenAccount", LastOpenAccount);
  w.Int(u"JobTypes", JobTypes);
  w.Bool(u"JobIndependentFromFrom", JobIndependentFromFrom);
  w.Bool(u"JobSentToSQL", JobSentToSQL);
  w.Bool(u"ExportToVOJIncludeImages", ExportToVOJIncludeImages);
  w.Bool(u"ExportToVOJIncludeOrders", ExportToVOJIncludeOrders);
  w.Bool(u"ExportToVOJIncludeOffer", ExportToVOJIncludeOffer);
  w.Bool(u"CorrectTemplateHolePlacement", CorrectTemplateHolePlacement);
  w.Text(u"DesignsReportPath", DesignsReportPath);
  w.Text(u"DetailsColumns", DetailsColumnsText());
}

// Both short forms use the application object as the profile and dereference it unchecked, so it
// must exist by then.
void COptions::Load() { Load(*AfxGetApp()); }
void COptions::Save() const { Save(*AfxGetApp()); }

// The runner edits a copy, and the object takes it over only when the runner answers true. This
// covers the per-object fields alone: static options are shared by the copy and the original, so a
// runner that writes them changes the program at once, whatever it answers. Without a runner the
// result is false and nothing happens.
bool COptions::RunDialog(CWnd* parent, int page) {
  // The old folders, spin setting and job types are kept by value here, since the dialog may
  // change the originals and the steps below need both states.
  const FolderList designFolders = GetFolderSettings().designs;
  const bool spins = ImagesCorrectSpins;
  const int jobTypes = JobTypes;
  COptions copy = *this;
  if (!s_dialogRunner || !s_dialogRunner(parent, page, copy)) return false;
  *this = copy;
  // Comes before the reload and the event, so the new folders are already published when either
  // runs.
  PublishProgramSearchFolders();
  if (!FolderListsEqual(GetFolderSettings().designs, designFolders) && s_reloadDesignSets)
    s_reloadDesignSets();
  // Only these two settings bring up the restart message, and only when their value really differs
  // from before the dialog.
  if (ImagesCorrectSpins != spins || JobTypes != jobTypes) {
    CString text;
    text.LoadString(IDS_RESTART_TO_APPLY);
    AfxMessageBox(text.GetStdString());
  }
  // Fired last, after the message box has closed, so listeners find the new options and folders in
  // place. It is fired for every accepted dialog, even if no value changed.
  if (COrlenthApp* app = GetTheApp()) app->Fire(OptionsChange());
  return true;
}

// Hands the folders from the folder settings to the program slot of each search kind; the design
// folders serve the Templates kind. Call it again after any change to the folder settings, as the
// searches are given the lists only here.
void PublishProgramSearchFolders() {
  const FolderSettings& folders = GetFolderSettings();
  SearchFolders::Set(SearchFolders::Images, SearchFolders::ProgramSlot, folders.images);
  SearchFolders::Set(SearchFolders::Graphics, SearchFolders::ProgramSlot, folders.graphics);
  SearchFolders::Set(SearchFolders::Backgrounds, SearchFolders::ProgramSlot, folders.backgrounds);
  SearchFolders::Set(SearchFolders::Templates, SearchFolders::ProgramSlot, folders.designs);
}

// The object is made on the first call, and the static initializer makes sure that this and the
// hook below happen just once.
COptions& GetOptions() {
  static COptions& options = []() -> COptions& {
    static COptions made;
    // The hook asks for the unit each time it is called, so a change made in the dialog counts
    // from then on. It must not be called while it is being registered, because GetOptions is
    // still initializing at that point.
    SetCutMarksMetricSource([] { return GetOptions().UseMetricUnits != 0; });
    return made;
  }();
  return options;
}
