// The program-wide options, loaded from the profile at start-up and saved at exit.
#pragma once

#include <map>
#include <vector>

#include "core/eventbus.h"
#include "core/sql/sqlsettings.h"
#include "win32/cstring.h"

class CWinAppProfile;
class CWnd;

// Job types: 0 mainly job-database jobs, 1 mainly job files, 2 job-database jobs only, 3 job files only.
enum { JOBTYPES_MAINLY_SQL = 0, JOBTYPES_MAINLY_FILE = 1, JOBTYPES_SQL_ONLY = 2, JOBTYPES_FILE_ONLY = 3 };

// Number of keypad keys an image-correction action can be bound to: 0..9, /, *, -, + and the dot.
constexpr int kImagesCorrectKeys = 15;

struct DetailsColumn {
  int id;  // 1..20
  bool visible;
  bool operator==(const DetailsColumn&) const = default;
};

// Fired on the program-wide event source after the options dialog changed the options.
class OptionsChange : public Event {};

class COptions {
 public:
  COptions();

  // Nonzero: lengths are shown and defaulted in millimetres rather than inches.
  bool UseMetricUnits = false;
  float ViewSizeWidth = 11.0f;
  float ViewSizeHeight = 11.0f;
  CString EditImageEXE;
  int EditImageFormat = 0;
  bool ViewImageTags = false;
  bool ViewImageTagExt = true;
  bool ViewImageTagged = true;
  bool ClickImageOnOff = true;
  bool SolidARLines = false;
  bool QueueResetCopies = true;
  bool QueueViewPreview = true;
  bool QueueViewOthers = false;
  bool QueueFollowObject = false;
  bool ImagesCorrectSpins = false;
  bool ImagesCorrectDirectionKeys = false;
  bool ImagesCorrectUseKbd = false;
  // Keypad 0..9, then Divide, Multiply, Minus, Plus, Dot: an action index 0..12 each.
  int ImagesCorrect[kImagesCorrectKeys];
  bool ImagesCorrectUseDevice = false;
  bool ImagesCorrectUseFaceDetect = true;

  // Reads and writes every key in a fixed order; Load keeps a field's current value as the
  // default for keys that have no value.
  void Load(const CWinAppProfile& profile);
  void Save(CWinAppProfile& profile) const;
  // Through the application's profile.
  void Load();
  void Save() const;

  static int GetDraftSize(int kind);
  static void StoreDraftSize(int kind, int size);

  // Shows the options dialog on a copy and applies it on OK; page 0 all pages, 1 general,
  // 3 folders, 6 job types.
  bool RunDialog(CWnd* parent, int page);

  // The initial keypad binding of each key.
  static const int kImagesCorrectInitial[kImagesCorrectKeys];

  // Class-wide values.
  static CString FilesPath;
  static int QueueStatisticsGroupBy;
  static bool QueueStatisticsAll;
  static CString QueueStatisticsExportPath;
  static int QueueFilterDays;
  static int DefaultDraftSize;
  static bool ResizeDraftOnly;
  // Draft sizes per image kind, in units of 1024; -2 individual images, -1 group images.
  static std::map<int, int> DraftSizes;
  static int ImagesFilter;
  static bool ImagesFilterUsingPrimary;
  static bool ImagesFilterUsingPoses;
  static CString ImagesFilterUsingPose;
  static bool ImagesFilterNot;
  static bool ImagesFilterDefault;
  static int ImagesFilterMatched;
  static int MatchFilter;
  static int OrdersFilter;
  static int OrdersSort;
  static bool OrdersSortDescending;
  static bool OrdersShowCompleted;
  static int OrdersQueue;
  static bool OrdersOrdersOpenCustomerEdit;
  static bool CheckPreOrders;
  static bool HasOrderedQueue;
  static bool HasOrderedQueueAny;
  static bool HasOrderedOrder;
  static bool HasOrderedOrderPack;
  static CString HasOrderedOrderPackIgnore;
  static bool HasOrderedOrderComposite;
  static bool HasOrderedOrderGroup;
  static bool PagePopup;
  static bool FileOnNew;
  static char16_t PrintSectionChar;
  static char16_t PrintIndexChar;
  static bool FilterTemplates;
  static bool MatchTableLocked;
  static bool MatchTableSlide;
  static bool PrimaryIsFirst;
  static CString UnphotographedPath;
  static int SpillSuppressColor;
  static bool MonitorTemplatePaths;
  static inline int& LastOpenSeason = CSqlLastOpen::Season;
  static inline int& LastOpenWorkspace = CSqlLastOpen::Workspace;
  static inline int& LastOpenAccount = CSqlLastOpen::Account;
  static int JobTypes;
  static bool JobIndependentFromFrom;
  static bool JobSentToSQL;
  static int JobAutoRefresh;
  static bool ExportToVOJIncludeImages;
  static bool ExportToVOJIncludeOrders;
  static bool ExportToVOJIncludeOffer;
  static bool CorrectTemplateHolePlacement;
  static CString DesignsReportPath;
  static std::vector<DetailsColumn> DetailsColumns;
  // Not persisted: read by the orders back ends.
  static CString OrderFilter;

  // The remember-password flag lives with the SQL settings (GetSqlSettings()).
  static bool RememberPassword();
  static void SetRememberPassword(bool remember);

  // Applies a stored details-column text to the current list.
  static void LoadDetailsColumns(const CString& text);
  static CString DetailsColumnsText();
  static std::vector<DetailsColumn> InitialDetailsColumns();

  // Hook for the options dialog, which lives with the main frame's dialogs: runs the dialog
  // modally on the given copy, answers true on OK. Without it RunDialog answers false.
  using DialogRunner = bool (*)(CWnd* parent, int page, COptions& copy);
  static DialogRunner s_dialogRunner;
  // Hook for the reload of the design sets after the dialog changed the design folders.
  static void (*s_reloadDesignSets)();
};

COptions& GetOptions();

// Makes the program's folder lists the program slot of the search-folder tables, where the
// document looks for images, graphics, backgrounds and templates.
void PublishProgramSearchFolders();
