/*
 * Keeps the process's print settings in one CPrint record: Load fills it from the profile, Save
 * writes it back, and the dialogs and output code read and change it in between. Folders and
 * colour profiles exist once per output type, and PrintSettingOf picks the one that m_outputType
 * names, so the same getter or setter acts on different fields as the type changes. The profiles
 * of the printer and the driver are copies of what m_printer and m_driver hold, so SetPrinter,
 * SetDriver and SetColorProfile update both sides together. The colour-management sheet is joined
 * on through two callbacks, and the cutter is made on demand.
 */
#include "output/printsettings.h"

#include "com/combase.h"
#include "controls/colormanagementdlg.h"
#include "core/colorprofile.h"
#include "icm/icm.h"
#include "output/cutter.h"
#include "output/sharpenvalues.h"
#include "pages/page.h"
#include "registry/profile.h"
#include "win32/files.h"

namespace {

const char16_t kPrintSection[] = u"Print";
const char16_t kPrinterSection[] = u"Print\\Printer";

// The cast makes the result signed again, so a negative default such as the -1 of PrintDPI comes
// through unchanged.
int PrintReadInt(const char16_t* entry, int defaultValue) {
  return int(GetProfileIntW(kPrintSection, entry, defaultValue));
}

// Any non-zero number counts as true; Save writes these entries as 0 or 1.
bool PrintReadBool(const char16_t* entry, bool defaultValue) {
  return GetProfileIntW(kPrintSection, entry, defaultValue ? 1 : 0) != 0;
}

CString PrintReadString(const char16_t* entry, const CString& defaultValue) {
  return CString(GetProfileStringW(kPrintSection, entry, defaultValue).c_str());
}

void PrintWriteInt(const char16_t* entry, int value) { WriteProfileInt(kPrintSection, entry, value); }

void PrintWriteString(const char16_t* entry, const CString& value) {
  WriteProfileStringW(kPrintSection, entry, value);
}

// A null value removes the entry itself, so a later read gets its default; writing an empty string
// would leave an entry that is present but empty.
void PrintDeleteValue(const char16_t* section, const char16_t* entry) {
  WriteProfileStringW(section, entry, nullptr);
}

// Both bounds are allowed. A value outside them is replaced by the fallback, not moved to the
// nearest bound: FilenameUse allows 0 to 4 with fallback 2, so a stored 9 gives 2, not 4.
int PrintInRange(int value, int low, int high, int fallback) {
  return value < low || value > high ? fallback : value;
}

// The setting that belongs to the output type, among one per type; null where the type has none.
template <class Setting>
Setting* PrintSettingOf(int outputType, Setting* printer, Setting* script, Setting* bitmap, Setting* pixdrop,
                        Setting* pdf) {
  // Returning a pointer lets getters and setters share this one choice. Callers must test it for
  // null: the folder calls pass null for the output driver, and m_outputType is a public field
  // that could hold a value outside the enum.
  switch (outputType) {
    case CPrint::kToPrinter:
      return printer;
    case CPrint::kToScript:
      return script;
    case CPrint::kToBitmap:
      return bitmap;
    case CPrint::kToPixdrop:
      return pixdrop;
    case CPrint::kToPdf:
      return pdf;
    default:
      return nullptr;
  }
}

}  // namespace

// ---- the cutter interface's defaults -------------------------------------------------------
bool CPrint::CCutter::Setup(CWnd*) { return false; }
bool CPrint::CCutter::WantsPageName() { return true; }
// The batch steps report success by default, so a cutter with nothing to do at one of them need
// not override it.
bool CPrint::CCutter::OpenBatch(int, bool) { return true; }
bool CPrint::CCutter::CloseBatch(bool) { return true; }
bool CPrint::CCutter::BeginSubject(CInfoSource*) { return true; }
bool CPrint::CCutter::CheckPage(const CString&, int) { return true; }
void CPrint::CCutter::JobEnded(bool) {}
bool CPrint::CCutter::WriteLine(const CString&, float, int) { return true; }
bool CPrint::CCutter::IsInMemory() { return false; }
CString CPrint::CCutter::GetParameters() { return CString(); }
CString CPrint::CCutter::GetSubjectLine() { return CString(); }

// ---- settings --------------------------------------------------------------------------
CString PixdropSettingsSection() { return CString(u"Print\\Pixdrop"); }

// The constructor and destructor are defined here because m_cutter is a unique_ptr to CSCRCutter,
// which the header only declares; destroying it needs the full type from cutter.h.
CPrint::CPrint() = default;
CPrint::~CPrint() = default;

CPrint& CPrint::Settings() {
  // The cutter may hold a header page at exit; the pages' shared state, made first, goes after it.
  static const bool pagesFirst = (CPage::FinalImages::CachedCount(nullptr), true);
  (void)pagesFirst;
  // Function-local statics are destroyed in the reverse order of their construction, so this one,
  // finished after the call above, goes first.
  static CPrint settings;
  return settings;
}

// Most reads pass the field's present value as the default, so an entry missing from the profile
// leaves the field as it was: at start-up that is the initial value from the class.
void CPrint::Load() {
  m_printer.Load(kPrinterSection);

  // The driver is stored as a class id in text form. An empty or unreadable one leaves m_driver
  // untouched.
  const CString current(GetProfileStringW(PixdropSettingsSection(), u"Current", u"").c_str());
  CLSID clsid;
  if (!current.IsEmpty() && SUCCEEDED(CLSIDFromString(current, &clsid)))
    m_driver = MakeDriverDescriptor(clsid);

  // Despite its name, this entry holds the whole output type, 0 to 4 as in OutputType; anything
  // else falls back to the printer.
  m_outputType = PrintInRange(PrintReadInt(u"ToScript", m_outputType), 0, 4, 0);
  // One older entry served several output types. It is only the default for the three newer
  // entries: with IcmProfile "a.icc" and only IcmProfilePDF "b.icc" present, script and bitmap get
  // "a.icc" and PDF gets "b.icc". Save deletes the old entry, so this matters only until the first
  // save.
  const CString legacyProfile = PrintReadString(u"IcmProfile", CString());
  m_profileScript = PrintReadString(u"IcmProfileVPJ", legacyProfile);
  m_profileBitmap = PrintReadString(u"IcmProfileBitmap", legacyProfile);
  m_profilePdf = PrintReadString(u"IcmProfilePDF", legacyProfile);

  m_pickBestSize = PrintReadInt(u"PickBestSize", m_pickBestSize);
  m_useCustomSizesOnly = PrintReadBool(u"UseCustomSizesOnly", m_useCustomSizesOnly);
  m_sendSeparatePages = PrintReadBool(u"SendSeparatePages", m_sendSeparatePages);
  m_align = PrintReadInt(u"Align", m_align);
  m_cutMarksOn = PrintReadBool(u"CutMarksOn", m_cutMarksOn);
  m_bitmapDpi = PrintReadInt(u"BitmapDPI", m_bitmapDpi);
  m_bitmapFormat = PrintReadInt(u"BitmapFormat", m_bitmapFormat);
  m_bitmapQuality = PrintReadInt(u"BitmapQuality", m_bitmapQuality);
  // The mask keeps the value within 0 to 3 by wrapping: a stored 5 becomes 1 and -1 becomes 3.
  m_bitmapRotate = PrintReadInt(u"BitmapRotate", m_bitmapRotate) & 3;
  m_toFile = PrintInRange(PrintReadInt(u"ToFile", m_toFile), 0, 2, 0);
  m_toFileRerender = PrintReadBool(u"ToFileRerender", m_toFileRerender);
  m_toFileCopies = PrintReadBool(u"ToFileCopies", m_toFileCopies);
  m_filenamePre = PrintReadString(u"FilenamePre", m_filenamePre);
  m_filenameUse = PrintInRange(PrintReadInt(u"FilenameUse", m_filenameUse), 0, 4, 2);
  m_filenamePost = PrintReadString(u"FilenamePost", m_filenamePost);
  m_filenameExt = PrintReadString(u"FilenameExt", m_filenameExt);
  m_filenameNextNo = PrintReadInt(u"FilenameNextNo", m_filenameNextNo);
  m_mirror = PrintReadBool(u"Mirror", m_mirror);
  m_backprintText = PrintReadString(u"BackprintText", m_backprintText);
  m_lutKey = PrintReadString(u"LUT", m_lutKey);
  m_what = PrintInRange(PrintReadInt(u"What", m_what), 0, 3, 0);
  m_ignoreUnmatched = PrintReadBool(u"IgnoreUnmatched", m_ignoreUnmatched);
  m_unprintedOnly = PrintReadBool(u"UnprintedOnly", m_unprintedOnly);
  m_includeHeld = PrintReadBool(u"IncludeHeld", m_includeHeld);
  m_headers = PrintInRange(PrintReadInt(u"Headers", m_headers), 0, 2, 0);
  m_printDpi = PrintReadInt(u"PrintDPI", m_printDpi);
  m_useDraftsPacks = PrintReadBool(u"UseDraftsPacks", m_useDraftsPacks);
  m_useDraftsComposites = PrintReadBool(u"UseDraftsComposites", m_useDraftsComposites);
  m_useDraftsGroups = PrintReadBool(u"UseDraftsGroups", m_useDraftsGroups);
  m_batchPrintBreak = PrintReadInt(u"BatchPrintPreak", m_batchPrintBreak);
  m_setPrintBreak = PrintReadInt(u"SetPrintPreak", m_setPrintBreak);
  m_printCutter = PrintReadBool(u"PrintCutter", m_printCutter);
  m_pdfDpi = PrintReadInt(u"PDF_DPI", m_pdfDpi);
  m_pdfReferences = PrintReadBool(u"PDF_References", m_pdfReferences);

  // The same fallback as for the profiles, here covering the printer's folder too.
  const CString legacyFolder = PrintReadString(u"FilenamePath", CString());
  m_folderPrinter = PrintReadString(u"FilenamePathPrinter", legacyFolder);
  m_folderScript = PrintReadString(u"FilenamePathVPJ", legacyFolder);
  m_folderBitmap = PrintReadString(u"FilenamePathBitmap", legacyFolder);
  m_folderPdf = PrintReadString(u"FilenamePathPDF", legacyFolder);

  m_luts.LoadProfile(kPrintSection);
  LoadSharpenValues(kPrintSection, m_sharpen);

  // The older Batch entry was switch and count in one, with 0 for off. Batch 50 without the newer
  // entries gives BatchPrint 1 and BatchCount 50; Batch 0 gives BatchPrint 0 and leaves the count
  // at its present value, initially 20. Newer entries win where present.
  const int legacyBatch = PrintReadInt(u"Batch", 0);
  m_batchPrint = PrintReadInt(u"BatchPrint", legacyBatch != 0 ? 1 : 0);
  m_batchCount = PrintReadInt(u"BatchCount", legacyBatch != 0 ? legacyBatch : m_batchCount);

  // These two are not read from the section but copied from the selections, so they must come
  // after the printer and the driver have been loaded above.
  m_profilePrinter = m_printer.GetColorProfile();
  m_profileDriver = GetDriverColorProfile(m_driver);
}

// Writes the settings under the names Load reads, and deletes the older shared entries that Load
// uses as defaults, since the separate values written here replace them.
void CPrint::Save() {
  m_printer.Save(kPrinterSection);

  // Without a valid driver the entry is removed, so the next Load finds no class id and sets up no
  // driver.
  if (m_driver.Valid)
    WriteProfileStringW(PixdropSettingsSection(), u"Current", FormatClassID(m_driver.Clsid));
  else
    PrintDeleteValue(PixdropSettingsSection(), u"Current");

  PrintWriteInt(u"ToScript", m_outputType);
  PrintDeleteValue(kPrintSection, u"IcmProfile");
  PrintWriteString(u"IcmProfileVPJ", m_profileScript);
  PrintWriteString(u"IcmProfileBitmap", m_profileBitmap);
  PrintWriteString(u"IcmProfilePDF", m_profilePdf);

  PrintWriteInt(u"PickBestSize", m_pickBestSize);
  PrintWriteInt(u"UseCustomSizesOnly", m_useCustomSizesOnly);
  PrintWriteInt(u"SendSeparatePages", m_sendSeparatePages);
  PrintWriteInt(u"Align", m_align);
  PrintWriteInt(u"CutMarksOn", m_cutMarksOn);
  PrintWriteInt(u"BitmapDPI", m_bitmapDpi);
  PrintWriteInt(u"BitmapFormat", m_bitmapFormat);
  PrintWriteInt(u"BitmapRotate", m_bitmapRotate);
  PrintWriteInt(u"ToFile", m_toFile);
  PrintDeleteValue(kPrintSection, u"FilenamePath");
  PrintWriteString(u"FilenamePathPrinter", m_folderPrinter);
  PrintWriteString(u"FilenamePathVPJ", m_folderScript);
  PrintWriteString(u"FilenamePathBitmap", m_folderBitmap);
  PrintWriteString(u"FilenamePathPDF", m_folderPdf);
  PrintWriteInt(u"ToFileRerender", m_toFileRerender);
  PrintWriteInt(u"ToFileCopies", m_toFileCopies);
  PrintWriteString(u"FilenamePre", m_filenamePre);
  PrintWriteInt(u"FilenameUse", m_filenameUse);
  PrintWriteString(u"FilenamePost", m_filenamePost);
  PrintWriteString(u"FilenameExt", m_filenameExt);
  PrintWriteInt(u"FilenameNextNo", m_filenameNextNo);
  PrintWriteInt(u"Mirror", m_mirror);
  PrintWriteString(u"BackprintText", m_backprintText);
  PrintWriteString(u"LUT", m_lutKey);
  m_luts.SaveProfile(kPrintSection);
  SaveSharpenValues(kPrintSection, m_sharpen);
  PrintWriteInt(u"What", m_what);
  PrintWriteInt(u"IgnoreUnmatched", m_ignoreUnmatched);
  PrintWriteInt(u"UnprintedOnly", m_unprintedOnly);
  PrintWriteInt(u"IncludeHeld", m_includeHeld);
  // Load does not read this entry; the three separate draft switches below are what it uses.
  PrintDeleteValue(kPrintSection, u"UseDrafts");
  PrintWriteInt(u"UseDraftsPacks", m_useDraftsPacks);
  PrintWriteInt(u"UseDraftsComposites", m_useDraftsComposites);
  PrintWriteInt(u"UseDraftsGroups", m_useDraftsGroups);
  PrintDeleteValue(kPrintSection, u"Batch");
  PrintWriteInt(u"BatchPrint", m_batchPrint);
  PrintWriteInt(u"BatchPrintPreak", m_batchPrintBreak);
  PrintWriteInt(u"BatchCount", m_batchCount);
  PrintWriteInt(u"SetPrintPreak", m_setPrintBreak);
  PrintWriteInt(u"PrintCutter", m_printCutter);
  PrintWriteInt(u"PDF_DPI", m_pdfDpi);
  PrintWriteInt(u"PDF_References", m_pdfReferences);

  // Pointers obtained from GetCutter, and the header page the cutter owns, must not be used after
  // this.
  m_cutter.reset();
}

CString CPrint::GetOutputFolder() const {
  // The template argument is spelled out because the nullptr for the output driver gives the
  // compiler no type to deduce.
  const CString* folder = PrintSettingOf<const CString>(m_outputType, &m_folderPrinter, &m_folderScript,
                                                        &m_folderBitmap, nullptr, &m_folderPdf);
  return folder ? *folder : CString();
}

// With the output driver as the current type there is no slot, and the folder is dropped without
// any effect.
void CPrint::SetOutputFolder(const CString& folder) {
  if (CString* slot = PrintSettingOf<CString>(m_outputType, &m_folderPrinter, &m_folderScript,
                                              &m_folderBitmap, nullptr, &m_folderPdf))
    *slot = folder;
}

// Unlike the folder, the profile exists for all five types. For the printer and the driver this
// reads the copies kept here, not the selections themselves.
CString CPrint::GetColorProfile() const {
  const CString* profile = PrintSettingOf<const CString>(m_outputType, &m_profilePrinter, &m_profileScript,
                                                         &m_profileBitmap, &m_profileDriver, &m_profilePdf);
  return profile ? *profile : CString();
}

// Starts from the profile of the current type and falls back in steps, with the source following
// each step. A printer with no chosen profile, whose own profile names a file that is not there,
// goes from kProfileDevice to an empty name and ends as the standard profile with
// kProfileStandard. Only the printer's own profile is checked for its file; a chosen name is
// returned as it is.
CString CPrint::GetColorProfileInForce(ProfileSource* source) const {
  ProfileSource from = kProfileChosen;
  CString profile = GetColorProfile();
  // The printer's selection answers its own profile when none was chosen for it.
  if (m_outputType == kToPrinter && m_printer.m_colorProfile.IsEmpty()) from = kProfileDevice;
  // A printer that names a profile it does not have prints as if it named none.
  if (from == kProfileDevice && !profile.IsEmpty()) {
    // Resolving works in place, so it is done on a copy: the caller gets the profile's name as the
    // printer gave it, not the resolved path.
    CString path = profile;
    if (!ResolveColorProfilePath(path) || GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) profile.Empty();
  }
  // Reached with an empty name for any output type, so the result is never empty.
  if (profile.IsEmpty()) {
    profile = CString(ICM_STANDARD_PROFILE_NAME);
    from = kProfileStandard;
  }
  if (source) *source = from;
  return profile;
}

// A chosen profile gets no note, so its text is the bare name.
CString DescribeProfileInForce(const CString& profile, CPrint::ProfileSource source) {
  switch (source) {
    case CPrint::kProfileDevice:
      return profile + u" (the printer's own)";
    case CPrint::kProfileStandard:
      return profile + u" (none chosen)";
    default:
      return profile;
  }
}

// Neither callback captures anything; each fetches the settings when it is called, so the sheet
// sees the output type and profile of that moment, not those at installation.
void InstallPrintColorManagementOutput() {
  CColorManagementDlg::s_readOutput = [] {
    const CPrint& settings = CPrint::Settings();
    ColorManagementOutput output;
    output.type = settings.m_outputType;
    if (settings.m_outputType == CPrint::kToPrinter) {
      output.deviceName = settings.m_printer.m_name;
      output.deviceMode.assign(settings.m_printer.m_devMode.begin(), settings.m_printer.m_devMode.end());
      // Takes the chosen profile directly, which is empty when none was chosen. GetColorProfile
      // could answer the printer's own profile here and make it look like a choice.
      output.profile = settings.m_printer.m_colorProfile;
    } else {
      // Only the output driver has a device name in this branch, its ProgId standing in for a
      // missing display name; for script, bitmap and PDF the name stays empty.
      if (settings.m_outputType == CPrint::kToPixdrop)
        output.deviceName = settings.m_driver.DisplayName.IsEmpty() ? settings.m_driver.ProgId
                                                                    : settings.m_driver.DisplayName;
      output.profile = settings.GetColorProfile();
    }
    CPrint::ProfileSource source;
    const CString inForce = settings.GetColorProfileInForce(&source);
    // Filled only when output falls back to a profile nobody chose; otherwise output.profile
    // already says it all.
    if (source != CPrint::kProfileChosen) output.profileInForce = DescribeProfileInForce(inForce, source);
    return output;
  };
  CColorManagementDlg::s_setProfile = [](const CString& profile) {
    CPrint::Settings().SetColorProfile(profile);
  };
}

// For the printer and the driver the profile goes to two places: the copy here, which
// GetColorProfile reads, and the selection itself. Save does not write the copies and Load refills
// them from the selections, so a change made to the copy alone would be lost at the next start.
void CPrint::SetColorProfile(const CString& profile) {
  if (CString* slot = PrintSettingOf<CString>(m_outputType, &m_profilePrinter, &m_profileScript,
                                              &m_profileBitmap, &m_profileDriver, &m_profilePdf))
    *slot = profile;
  // The printer and the driver keep their own copy of the profile.
  if (m_outputType == kToPrinter) m_printer.SetColorProfile(profile);
  if (m_outputType == kToPixdrop) SetDriverColorProfile(m_driver, profile);
}

// The copy is refreshed after the assignment so that it comes from the new printer. Assigning
// m_printer directly would leave GetColorProfile answering for the previous one.
void CPrint::SetPrinter(const PrinterSelection& printer) {
  m_printer = printer;
  m_profilePrinter = m_printer.GetColorProfile();
}

// Keeps m_profileDriver in step with the driver, as SetPrinter does for the printer.
void CPrint::SetDriver(const DriverDescriptor& driver) {
  m_driver = driver;
  m_profileDriver = GetDriverColorProfile(m_driver);
}

// Never returns null. The cutter stays owned by this record, so callers must not delete it, and a
// call after Save makes a new one.
CPrint::CCutter* CPrint::GetCutter() {
  if (!m_cutter) m_cutter = std::make_unique<CSCRCutter>();
  return m_cutter.get();
}
