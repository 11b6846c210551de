/*
 * Puts a COM face on the job list held in m_data: calls convert their arguments, hand over the
 * work and turn the outcome into out parameters. Header setters fill HeaderSettings(), list calls
 * read or write whole files, and index calls edit or read single records. When the data object
 * reports a failure, the HRESULT is still S_OK; a 0 flag or a negative index tells of it, and
 * m_lastError keeps the text for U_GetLastErrorMsg. The tables at the top describe the interface
 * to automation clients and supply the registry script and type library that the registration
 * functions at the end find as resources.
 */
#include "ristow/jdscontrol.h"

#include <map>

#include "com/registrar.h"
#include "oleaut/oleauto.h"
#include "win32/codepage.h"
#include "win32/resources.h"

namespace ristow {

namespace {

// Declared int, not long: the signature alone cannot tell the two apart.
constexpr VARTYPE kBackprintOptionTypes[] = {VT_INT, VT_EMPTY};

// Each row gives the dispatch id, the vtable slot, a help text and the parameter names, parted by
// spaces in one string. The slot is the id plus 6, as ids start at 1 and slots at 7:
// H_SetSortOrder has id 56 and slot 62. Scripts may have stored the ids, so a row's numbers must
// not be reused for another method.
const velmora::com::TypeFuncInfo kFuncs[] = {
    TYPEINFO_METHOD(IJdsControl, H_SetDefaultImageRes, 1, 7, u"method H_SetFolderImageRes",
                    u"defaultImageRes"),
    TYPEINFO_METHOD(IJdsControl, H_SetDefaultCopies, 2, 8, u"method H_SetFolderImageCopies",
                    u"defaultCopies"),
    TYPEINFO_METHOD(IJdsControl, H_SetDefaultNotchGapDistance, 3, 9, u"method H_SetDefaultNotchGapDistance",
                    u"defaultNotchGapDistance"),
    TYPEINFO_METHOD(IJdsControl, H_SetDefaultCut, 4, 10, u"method H_SetDefaultCut", u"bCutAtEndOfFolder"),
    TYPEINFO_METHOD(IJdsControl, H_SetDefaultEndOfOrderNotch, 5, 11, u"method H_SetDefaultEndOfOrderNotch",
                    u"bEndNotchAtEndOfFolder"),
    TYPEINFO_METHOD(IJdsControl, H_SetCustomCut, 6, 12, u"method H_SetCustomCut", u"strCustomCut"),
    TYPEINFO_METHOD(IJdsControl, H_SetCustomCopy, 7, 13, u"method H_SetCustomCopy", u"strCustomCopy"),
    TYPEINFO_METHOD(IJdsControl, H_SetCustomEndOfOrderNotch, 8, 14, u"method H_SetCustomEndOfOrderNotch",
                    u"strCustomEndOfOrderNotch"),
    TYPEINFO_METHOD(IJdsControl, H_SetCustomNotchGapDistance, 9, 15, u"method H_SetCustomNotchGapDistance",
                    u"strCustomGapDistance"),
    TYPEINFO_METHOD(IJdsControl, H_SetCustomImageRes, 10, 16, u"method H_SetCustomImageRes",
                    u"strCustomImageRes"),
    TYPEINFO_METHOD(IJdsControl, H_SetCustomFieldSeparator, 11, 17, u"method H_SetCustomFieldSeparator",
                    u"strCustomFieldSeparator"),
    TYPEINFO_METHOD(IJdsControl, H_ProcessHotFolder, 12, 18, u"method H_ProcessHotFolder",
                    u"strHotFolderPath bAppendToExisting bOk"),
    TYPEINFO_METHOD(IJdsControl, U_GetTotalImageCount, 13, 19, u"method U_GetTotalImageCount",
                    u"lTotalImageCount"),
    TYPEINFO_METHOD(IJdsControl, U_GetLastErrorMsg, 14, 20, u"method U_GetLastErrorMsg", u"strErrMsg"),
    TYPEINFO_METHOD(IJdsControl, U_ReadJdsFile, 15, 21, u"method U_OpenJdsFile", u"strFileName bOk"),
    TYPEINFO_METHOD(IJdsControl, D_GetFileNameAt, 16, 22, u"method D_GetFileNameAt", u"lIndex strFileName"),
    TYPEINFO_METHOD(IJdsControl, D_GetImageResAt, 17, 23, u"method D_GetImageResAt", u"lIndex retVal"),
    TYPEINFO_METHOD(IJdsControl, D_GetCopiesAt, 18, 24, u"method D_GetCopiesAt", u"lIndex retVal"),
    TYPEINFO_METHOD(IJdsControl, D_GetNotchGapDistanceAt, 19, 25, u"method D_GetNotchGapDistanceAt",
                    u"lIndex retVal"),
    TYPEINFO_METHOD(IJdsControl, D_GetEndOfOrderNotchAt, 20, 26, u"method D_GetEndOfOrderNotchAt",
                    u"lIndex retVal"),
    TYPEINFO_METHOD(IJdsControl, D_GetCutAt, 21, 27, u"method D_GetCutAt", u"lIndex retVal"),
    TYPEINFO_METHOD(IJdsControl, H_SaveToJdsFile, 22, 28, u"method H_SaveToJdsFile", u"strFileName bOk"),
    TYPEINFO_METHOD(IJdsControl, D_SetImageFileName, 23, 29, u"method D_SetImageFileName",
                    u"strFileName currentIndex"),
    TYPEINFO_METHOD(IJdsControl, D_SetImageRes, 24, 30, u"method D_SetImageRes", u"lImageRes currentIndex"),
    TYPEINFO_METHOD(IJdsControl, D_SetCopies, 25, 31, u"method D_SetCopies", u"lCopies currentIndex"),
    TYPEINFO_METHOD(IJdsControl, D_SetNotchGapDistance, 26, 32, u"method D_SetNotchGapDistance",
                    u"fNotchGapDistance currentIndex"),
    TYPEINFO_METHOD(IJdsControl, D_SetEndOfOrderNotch, 27, 33, u"method D_SetEndOfOrderNotch",
                    u"bEndNotch currentIndex"),
    TYPEINFO_METHOD(IJdsControl, D_SetCut, 28, 34, u"method D_SetCut", u"bCut currentIndex"),
    TYPEINFO_METHOD(IJdsControl, D_InsertDataAt, 29, 35, u"method D_InsertDataAt", u"lIndex insertIndex"),
    TYPEINFO_METHOD(IJdsControl, D_RemoveDataAt, 30, 36, u"method D_RemoveDataAt", u"lIndex removeIndex"),
    TYPEINFO_METHOD(IJdsControl, D_WriteDataToJdsFile, 31, 37, u"method D_WriteDataToJdsFile",
                    u"strPathFileName bOk"),
    TYPEINFO_METHOD(IJdsControl, U_ResetAllData, 32, 38, u"method U_ResetAllData", u""),
    TYPEINFO_METHOD(IJdsControl, D_SetJobName, 33, 39, u"method D_SetJobName", u"strJobName currentIndex"),
    TYPEINFO_METHOD(IJdsControl, H_SetCustomJobName, 34, 40, u"method H_SetCustomJobName",
                    u"strCustomJobName"),
    TYPEINFO_METHOD(IJdsControl, H_SetDefaultJobName, 35, 41, u"method H_SetDefaultJobName",
                    u"strDefaultJobName"),
    TYPEINFO_METHOD(IJdsControl, D_GetJobNameAt, 36, 42, u"method D_GetJobNameAt", u"lIndex strJobName"),
    TYPEINFO_METHOD(IJdsControl, U_AppendJdsFile, 37, 43, u"method U_AppendJdsFile", u"strNextFileName bOk"),
    TYPEINFO_METHOD(IJdsControl, D_SetBackprint, 38, 44, u"method D_SetBackprint",
                    u"strBackprint currentIndex"),
    TYPEINFO_METHOD(IJdsControl, D_GetBackprintAt, 39, 45, u"method D_GetBackprintAt",
                    u"lIndex strBackprint"),
    TYPEINFO_METHOD(IJdsControl, U_IsEndOfJdsFileFound, 40, 46, u"method U_IsEndOfJdsFileFound",
                    u"strJdsFileName retVal"),
    TYPEINFO_METHOD(IJdsControl, Z_SetStartIndex, 41, 47, u"method Z_SetStartIndex", u"lStartIndex bOk"),
    TYPEINFO_METHOD(IJdsControl, Z_SetStartCopy, 42, 48, u"method Z_SetStartCopy", u"lStartCopy bOk"),
    TYPEINFO_METHOD(IJdsControl, Z_SetAbsoluteCutLength, 43, 49, u"method Z_SetAbsoluteCutLength",
                    u"dCutLength"),
    TYPEINFO_METHOD(IJdsControl, Z_SetTrailLength, 44, 50, u"method Z_SetTrailLength", u"dTrailLength"),
    TYPEINFO_METHOD(IJdsControl, Z_GetStartIndex, 45, 51, u"method Z_GetStartIndex", u"lStartIndex"),
    TYPEINFO_METHOD(IJdsControl, Z_GetStartCopy, 46, 52, u"method Z_GetStartCopy", u"lStartCopy"),
    TYPEINFO_METHOD(IJdsControl, Z_GetAbsoluteCutLength, 47, 53, u"method Z_GetAbsoluteCutLength",
                    u"dCutLength"),
    TYPEINFO_METHOD(IJdsControl, Z_GetTrailLength, 48, 54, u"method Z_GetTrailLength", u"dTrailLength"),
    TYPEINFO_METHOD(IJdsControl, H_SetAutoRes, 49, 55, u"method H_SetAutoRes", u"bAutoRes"),
    TYPEINFO_METHOD(IJdsControl, H_SetAutoNotch, 50, 56, u"method H_SetAutoNotch", u"bAutoNotch"),
    TYPEINFO_METHOD(IJdsControl, H_SetAutoJobName, 51, 57, u"method H_SetAutoJobName", u"bAutoJobName"),
    TYPEINFO_METHOD_TYPED(IJdsControl, H_SetBackprintOption, 52, 58, u"method H_SetBackprintOption",
                          u"iOption", kBackprintOptionTypes),
    TYPEINFO_METHOD(IJdsControl, Z_SetSlice, 53, 59, u"method Z_SetSlice",
                    u"lCurrentIndex lEndIndex lCurrentCount"),
    TYPEINFO_METHOD(IJdsControl, Z_GetSliceCurrentIndexAt, 54, 60, u"method Z_GetSliceCurrentIndexAt",
                    u"lIndex retVal"),
    TYPEINFO_METHOD(IJdsControl, Z_GetSliceEndIndexAt, 55, 61, u"method Z_GetSliceEndIndexAt",
                    u"lIndex retVal"),
    TYPEINFO_METHOD(IJdsControl, H_SetSortOrder, 56, 62, u"method H_SetSortOrder", u"nSortOrder"),
};

// Only the address of kJdsControlType is taken, so it doesn't matter that the object itself is
// defined further down.
const velmora::com::TypeInterfaceInfo* const kInterfaces[] = {&kJdsControlType};
const velmora::com::TypeCoclassInfo kCoclasses[] = {
    {CLSID_JdsControl, u"JdsControl", u"JdsControl Class", kInterfaces, 1}};

// RunScript fills in the names between percent signs. NoRemove keeps the CLSID key, which all COM
// classes share, from being deleted on unregistration, while ForceRemove clears this class's own
// key before it is written anew. With the Apartment model COM brings calls to an object onto the
// thread of its apartment, and the methods below take no lock of their own.
const char16_t kRegistryScript[] =
    u"HKCR\r\n"
    u"{\r\n"
    u"\tRistow.JdsControl.1 = s 'JdsControl Class'\r\n"
    u"\t{\r\n"
    u"\t\tCLSID = s '%CLSID%'\r\n"
    u"\t}\r\n"
    u"\tRistow.JdsControl = s 'JdsControl Class'\r\n"
    u"\t{\r\n"
    u"\t\tCLSID = s '%CLSID%'\r\n"
    u"\t\tCurVer = s 'Ristow.JdsControl.1'\r\n"
    u"\t}\r\n"
    u"\tNoRemove CLSID\r\n"
    u"\t{\r\n"
    u"\t\tForceRemove %CLSID% = s 'JdsControl Class'\r\n"
    u"\t\t{\r\n"
    u"\t\t\tProgID = s 'Ristow.JdsControl.1'\r\n"
    u"\t\t\tVersionIndependentProgID = s 'Ristow.JdsControl'\r\n"
    u"\t\t\tForceRemove 'Programmable'\r\n"
    u"\t\t\tInprocServer32 = s '%MODULE%'\r\n"
    u"\t\t\t{\r\n"
    u"\t\t\t\tval ThreadingModel = s 'Apartment'\r\n"
    u"\t\t\t}\r\n"
    u"\t\t\t'TypeLib' = s '%LIBID%'\r\n"
    u"\t\t}\r\n"
    u"\t}\r\n"
    u"}\r\n";

// Being a global, this makes the resources known during static initialization, before RunScript
// looks for type REGISTRY, number 102. The script's size leaves out the terminating null, because
// RunScript takes its length from the resource size and would otherwise hand the parser a null
// character as part of the text.
const ResourceTableRegistrar g_resources(
    0x0409, {{100, u"Ristow"}},
    {{u"REGISTRY", MAKEINTRESOURCE(102), kRegistryScript, sizeof kRegistryScript - sizeof(char16_t)},
     {velmora::com::kTypeLibResourceType, MAKEINTRESOURCE(1), &kRistowTypeLib, sizeof kRistowTypeLib}});

// A null BSTR counts as an empty string by COM convention. The length comes from SysStringLen, so
// embedded nulls don't cut the text short. The result is in the ANSI code page of the machine, so
// characters which that page lacks are not preserved.
std::string Narrow(BSTR text) {
  if (!text) return {};
  return win32::Utf16ToMultiByte(std::u16string_view(text, SysStringLen(text)), CP_ACP);
}

// The caller owns the returned BSTR. Empty text still gives an allocated, empty BSTR, so null can
// only mean that the allocation failed, which is what AnswerText tests for.
BSTR Wide(const std::string& text) {
  const std::u16string wide = win32::MultiByteToUtf16(text, CP_ACP);
  return SysAllocStringLen(wide.data(), UINT(wide.size()));
}

// T is deduced from both arguments, so the value must have exactly the pointer's target type. That
// is why callers write LONG(-1) and not a plain -1, which would be an int and fail to compile.
template <class T>
HRESULT Answer(T* out, T value) {
  if (!out) return E_POINTER;
  *out = value;
  return S_OK;
}

HRESULT AnswerText(BSTR* out, const std::string& text) {
  if (!out) return E_POINTER;
  *out = Wide(text);
  // On success the ownership of the BSTR passes to the COM caller. When memory runs out, *out is
  // left null and not undefined.
  return *out ? S_OK : E_OUTOFMEMORY;
}

// A field of the record at index, or missing where there is none.
template <class T>
T FieldAt(const CJdsData& data, LONG index, T CJdsRecord::*field, T missing) {
  // The record is fetched into a local and the field returned by value, so the answer doesn't
  // depend on the list staying unchanged. A new getter needs just a member pointer and the value
  // to give for a missing record.
  CJdsRecord r;
  return data.RecordAt(index, r) ? r.*field : missing;
}

}  // namespace

// The function count is computed from kFuncs, so a new row is picked up without a change here.
const velmora::com::TypeInterfaceInfo kJdsControlType = {IID_IJdsControl,
                                                         u"IJdsControl",
                                                         u"IJdsControl Interface",
                                                         true,
                                                         kFuncs,
                                                         sizeof kFuncs / sizeof kFuncs[0],
                                                         true};
// Version 1.0 and language 1033 are repeated in UnregisterRistow. Both places must agree, or the
// library registered here won't be found when it is to be removed.
const velmora::com::TypeLibraryInfo kRistowTypeLib = {
    LIBID_RISTOWLib, u"RISTOWLib", 1, 0, 1033, u"Ristow 1.0 Type Library", kCoclasses, 1, kInterfaces, 1};

const velmora::com::ClassInfo& CJdsControl::ClassRegistration() {
  // Looked up by class identifier only: the registry script and the type library register it.
  static const velmora::com::ClassInfo info = {CLSID_JdsControl, nullptr, nullptr, nullptr, nullptr,
                                               nullptr,          0,       nullptr, 0};
  return info;
}

// ---- header settings ----------------------------------------------------------------------
STDMETHODIMP CJdsControl::H_SetDefaultImageRes(LONG value) {
  // A default setter and its custom counterpart share one flag, and the later call wins; the
  // losing value stays stored. After H_SetDefaultCopies(2) and then H_SetCustomCopy with "3",
  // defaultCopies is still 2 and customCopies is "3", but useDefaultCopies is false, so the custom
  // text is the one selected.
  HeaderSettings().defaultImageRes = value;
  HeaderSettings().useDefaultImageRes = true;
  return S_OK;
}
STDMETHODIMP CJdsControl::H_SetDefaultCopies(LONG value) {
  HeaderSettings().defaultCopies = value;
  HeaderSettings().useDefaultCopies = true;
  return S_OK;
}
STDMETHODIMP CJdsControl::H_SetDefaultNotchGapDistance(FLOAT value) {
  HeaderSettings().defaultNotchGapDistance = value;
  HeaderSettings().useDefaultNotchGapDistance = true;
  return S_OK;
}
STDMETHODIMP CJdsControl::H_SetDefaultCut(LONG value) {
  // Assigned as it comes, without the comparison with 0 that H_SetAutoRes makes.
  HeaderSettings().defaultCut = value;
  HeaderSettings().useDefaultCut = true;
  return S_OK;
}
STDMETHODIMP CJdsControl::H_SetDefaultEndOfOrderNotch(LONG value) {
  HeaderSettings().defaultEndOfOrderNotch = value;
  HeaderSettings().useDefaultEndOfOrderNotch = true;
  return S_OK;
}
STDMETHODIMP CJdsControl::H_SetDefaultJobName(BSTR value) {
  // A null BSTR becomes an empty name here and still selects the default, so passing null doesn't
  // withdraw an earlier choice.
  HeaderSettings().defaultJobName = Narrow(value);
  HeaderSettings().useDefaultJobName = true;
  return S_OK;
}
STDMETHODIMP CJdsControl::H_SetCustomCut(BSTR value) {
  HeaderSettings().customCut = Narrow(value);
  HeaderSettings().useDefaultCut = false;
  return S_OK;
}
STDMETHODIMP CJdsControl::H_SetCustomCopy(BSTR value) {
  HeaderSettings().customCopies = Narrow(value);
  HeaderSettings().useDefaultCopies = false;
  return S_OK;
}
STDMETHODIMP CJdsControl::H_SetCustomEndOfOrderNotch(BSTR value) {
  HeaderSettings().customEndOfOrderNotch = Narrow(value);
  HeaderSettings().useDefaultEndOfOrderNotch = false;
  return S_OK;
}
STDMETHODIMP CJdsControl::H_SetCustomNotchGapDistance(BSTR value) {
  HeaderSettings().customNotchGapDistance = Narrow(value);
  HeaderSettings().useDefaultNotchGapDistance = false;
  return S_OK;
}
STDMETHODIMP CJdsControl::H_SetCustomImageRes(BSTR value) {
  HeaderSettings().customImageRes = Narrow(value);
  HeaderSettings().useDefaultImageRes = false;
  return S_OK;
}
STDMETHODIMP CJdsControl::H_SetCustomJobName(BSTR value) {
  HeaderSettings().customJobName = Narrow(value);
  HeaderSettings().useDefaultJobName = false;
  return S_OK;
}
STDMETHODIMP CJdsControl::H_SetCustomFieldSeparator(BSTR value) {
  // The separator has no default counterpart, hence no flag to switch.
  HeaderSettings().fieldSeparator = Narrow(value);
  return S_OK;
}
STDMETHODIMP CJdsControl::H_SetAutoRes(LONG value) {
  // Every nonzero value means true, so a C++ client's 1 and an automation client's VARIANT_TRUE,
  // which is -1, have the same effect.
  HeaderSettings().autoRes = value != 0;
  return S_OK;
}
STDMETHODIMP CJdsControl::H_SetAutoNotch(LONG value) {
  HeaderSettings().autoNotch = value != 0;
  return S_OK;
}
STDMETHODIMP CJdsControl::H_SetAutoJobName(LONG value) {
  HeaderSettings().autoJobName = value != 0;
  return S_OK;
}
STDMETHODIMP CJdsControl::H_SetBackprintOption(INT value) {
  HeaderSettings().backprintOption = value;
  return S_OK;
}
STDMETHODIMP CJdsControl::H_SetSortOrder(LONG value) {
  // The sort order goes to m_data through its own setter, not into a HeaderSettings() field as
  // with the other H_ setters.
  m_data.SetSortOrder(value);
  return S_OK;
}

// ---- reading and writing whole lists ------------------------------------------------------
namespace {
// Every read starts the count again and leaves it at the list's length, whether or not it
// succeeds.
template <class Read>
HRESULT ReadList(CJdsData& data, std::string& lastError, LONG& totalImageCount, LONG* bOk, Read read) {
  // Checked before anything is cleared, so a call with a null pointer leaves the error text, the
  // count and the list as they were.
  if (!bOk) return E_POINTER;
  lastError.clear();
  totalImageCount = 0;
  *bOk = read() ? 1 : 0;
  // The reason has to be copied because U_GetLastErrorMsg answers from the control's own string
  // and doesn't ask the data object.
  if (!*bOk) lastError = data.LastError();
  // Counts the whole list, not what this read added: if an append takes the list from 3 records to
  // 5, the total is 5. After a failure it is whatever number the data object still holds.
  totalImageCount = LONG(data.Records().size());
  return S_OK;
}
}  // namespace

STDMETHODIMP CJdsControl::H_ProcessHotFolder(BSTR path, LONG append, LONG* bOk) {
  return ReadList(m_data, m_lastError, m_totalImageCount, bOk,
                  [&] { return m_data.ProcessHotFolder(Narrow(path), append != 0); });
}
STDMETHODIMP CJdsControl::U_ReadJdsFile(BSTR name, LONG* bOk) {
  // The second argument is all that tells this method from U_AppendJdsFile, which passes true.
  return ReadList(m_data, m_lastError, m_totalImageCount, bOk,
                  [&] { return m_data.ReadJds(Narrow(name), false); });
}
STDMETHODIMP CJdsControl::U_AppendJdsFile(BSTR name, LONG* bOk) {
  return ReadList(m_data, m_lastError, m_totalImageCount, bOk,
                  [&] { return m_data.ReadJds(Narrow(name), true); });
}
STDMETHODIMP CJdsControl::H_SaveToJdsFile(BSTR name, LONG* bOk) {
  // Unlike the reads, saving neither clears m_lastError nor touches the count. After a successful
  // save the text of an earlier failure can still be there, so the message belongs to this call
  // only when *bOk is 0.
  if (!bOk) return E_POINTER;
  *bOk = m_data.WriteJds(Narrow(name)) ? 1 : 0;
  if (!*bOk) m_lastError = m_data.LastError();
  return S_OK;
}
// A second name for the same operation. It keeps its own dispatch id, 31 beside 22, and its own
// vtable slot, so clients bound to either one go on working.
STDMETHODIMP CJdsControl::D_WriteDataToJdsFile(BSTR name, LONG* bOk) { return H_SaveToJdsFile(name, bOk); }
STDMETHODIMP CJdsControl::U_IsEndOfJdsFileFound(BSTR name, LONG* retVal) {
  if (!retVal) return E_POINTER;
  // A 0 answer isn't treated as an error: the text is cleared first and stays empty, whatever the
  // check finds.
  m_lastError.clear();
  *retVal = m_data.EndsWithJdsSignature(Narrow(name)) ? 1 : 0;
  return S_OK;
}
// Answers the number stored by the last read, or 0 after U_ResetAllData. D_InsertDataAt and
// D_RemoveDataAt don't update it.
STDMETHODIMP CJdsControl::U_GetTotalImageCount(LONG* count) { return Answer(count, m_totalImageCount); }
STDMETHODIMP CJdsControl::U_GetLastErrorMsg(BSTR* text) { return AnswerText(text, m_lastError); }
STDMETHODIMP CJdsControl::U_ResetAllData() {
  m_lastError.clear();
  m_totalImageCount = 0;
  m_data.ResetData();
  return S_OK;
}

// ---- the current record and the list ------------------------------------------------------
namespace {
// Answers the index step gives (below 0 when it fails, with the data's error kept).
template <class Step>
HRESULT AnswerIndex(CJdsData& data, std::string& lastError, LONG* index, Step step) {
  // The work arrives as a callable, not as a finished value, so that a null pointer is turned down
  // before the list is changed.
  if (!index) return E_POINTER;
  *index = step();
  // 0 is a valid index, so only numbers below it count as failure. After a success the earlier
  // error text stays in place.
  if (*index < 0) lastError = data.LastError();
  return S_OK;
}

// V lets the one helper carry LONG, FLOAT and std::string values through to SetCurrentField. The
// field number is a plain int, so the compiler can't check that it suits the value:
// kFieldNotchGapDistance goes with a FLOAT, kFieldCopies with a LONG, and a new setter has to keep
// such pairs right.
template <class V>
HRESULT SetField(CJdsData& data, std::string& lastError, int field, V value, LONG* currentIndex) {
  return AnswerIndex(data, lastError, currentIndex, [&] { return data.SetCurrentField(field, value); });
}
}  // namespace

STDMETHODIMP CJdsControl::D_SetImageFileName(BSTR name, LONG* currentIndex) {
  return SetField(m_data, m_lastError, kFieldFileName, Narrow(name), currentIndex);
}
STDMETHODIMP CJdsControl::D_SetImageRes(LONG value, LONG* currentIndex) {
  return SetField(m_data, m_lastError, kFieldImageRes, value, currentIndex);
}
STDMETHODIMP CJdsControl::D_SetCopies(LONG value, LONG* currentIndex) {
  return SetField(m_data, m_lastError, kFieldCopies, value, currentIndex);
}
STDMETHODIMP CJdsControl::D_SetNotchGapDistance(FLOAT value, LONG* currentIndex) {
  return SetField(m_data, m_lastError, kFieldNotchGapDistance, value, currentIndex);
}
STDMETHODIMP CJdsControl::D_SetEndOfOrderNotch(LONG value, LONG* currentIndex) {
  return SetField(m_data, m_lastError, kFieldEndOfOrderNotch, value, currentIndex);
}
STDMETHODIMP CJdsControl::D_SetCut(LONG value, LONG* currentIndex) {
  return SetField(m_data, m_lastError, kFieldCut, value, currentIndex);
}
STDMETHODIMP CJdsControl::D_SetJobName(BSTR name, LONG* currentIndex) {
  return SetField(m_data, m_lastError, kFieldJobName, Narrow(name), currentIndex);
}
STDMETHODIMP CJdsControl::D_SetBackprint(BSTR text, LONG* currentIndex) {
  return SetField(m_data, m_lastError, kFieldBackprint, Narrow(text), currentIndex);
}
STDMETHODIMP CJdsControl::D_InsertDataAt(LONG index, LONG* insertIndex) {
  // Uses AnswerIndex directly, as there is no field value to pass; the index rules are the same as
  // for the field setters.
  return AnswerIndex(m_data, m_lastError, insertIndex, [&] { return m_data.InsertRecord(index); });
}
STDMETHODIMP CJdsControl::D_RemoveDataAt(LONG index, LONG* removeIndex) {
  return AnswerIndex(m_data, m_lastError, removeIndex, [&] { return m_data.RemoveRecord(index); });
}

STDMETHODIMP CJdsControl::D_GetFileNameAt(LONG index, BSTR* text) {
  // An index without a record gives an empty BSTR and S_OK, and no error text is recorded. The job
  // name and backprint getters do the same.
  return AnswerText(text, FieldAt(m_data, index, &CJdsRecord::fileName, std::string()));
}
STDMETHODIMP CJdsControl::D_GetJobNameAt(LONG index, BSTR* text) {
  return AnswerText(text, FieldAt(m_data, index, &CJdsRecord::jobName, std::string()));
}
STDMETHODIMP CJdsControl::D_GetBackprintAt(LONG index, BSTR* text) {
  return AnswerText(text, FieldAt(m_data, index, &CJdsRecord::backprint, std::string()));
}
STDMETHODIMP CJdsControl::D_GetImageResAt(LONG index, LONG* value) {
  // For a missing record the answer is -1 with S_OK, so a client that walks the list has to look
  // at the value, not at the HRESULT. The other numeric getters follow the same rule.
  return Answer(value, FieldAt(m_data, index, &CJdsRecord::imageRes, LONG(-1)));
}
STDMETHODIMP CJdsControl::D_GetCopiesAt(LONG index, LONG* value) {
  return Answer(value, FieldAt(m_data, index, &CJdsRecord::copies, LONG(-1)));
}
STDMETHODIMP CJdsControl::D_GetNotchGapDistanceAt(LONG index, FLOAT* value) {
  return Answer(value, FieldAt(m_data, index, &CJdsRecord::notchGapDistance, FLOAT(-1.0f)));
}
STDMETHODIMP CJdsControl::D_GetEndOfOrderNotchAt(LONG index, LONG* value) {
  return Answer(value, FieldAt(m_data, index, &CJdsRecord::endOfOrderNotch, LONG(-1)));
}
STDMETHODIMP CJdsControl::D_GetCutAt(LONG index, LONG* value) {
  return Answer(value, FieldAt(m_data, index, &CJdsRecord::cut, LONG(-1)));
}

// ---- slicing ------------------------------------------------------------------------------
STDMETHODIMP CJdsControl::Z_SetStartIndex(LONG value, LONG* bOk) {
  if (!bOk) return E_POINTER;
  // No value is refused at this level: *bOk becomes 1 whenever the pointer is given. The
  // conversion to unsigned wraps, so -1 is passed on as 4294967295.
  m_data.SetStartIndex(uint32_t(value));
  *bOk = 1;
  return S_OK;
}
STDMETHODIMP CJdsControl::Z_SetStartCopy(LONG value, LONG* bOk) {
  if (!bOk) return E_POINTER;
  m_data.SetStartCopy(uint32_t(value));
  *bOk = 1;
  return S_OK;
}
STDMETHODIMP CJdsControl::Z_SetAbsoluteCutLength(DOUBLE value) {
  m_data.SetAbsCutLength(value);
  return S_OK;
}
STDMETHODIMP CJdsControl::Z_SetTrailLength(DOUBLE value) {
  m_data.SetTrailLength(value);
  return S_OK;
}
// The data object works with an unsigned index while the interface has a signed LONG, so the
// getter converts back.
STDMETHODIMP CJdsControl::Z_GetStartIndex(LONG* value) { return Answer(value, LONG(m_data.StartIndex())); }
STDMETHODIMP CJdsControl::Z_GetStartCopy(LONG* value) { return Answer(value, LONG(m_data.StartCopy())); }
STDMETHODIMP CJdsControl::Z_GetAbsoluteCutLength(DOUBLE* value) {
  return Answer(value, m_data.AbsCutLength());
}
STDMETHODIMP CJdsControl::Z_GetTrailLength(DOUBLE* value) { return Answer(value, m_data.TrailLength()); }
STDMETHODIMP CJdsControl::Z_SetSlice(LONG current, LONG end, LONG* count) {
  // The count goes out just as SetCurrentSlice returns it. It doesn't pass through AnswerIndex, so
  // m_lastError is not touched whatever the number is.
  return Answer(count, m_data.SetCurrentSlice(current, end));
}
STDMETHODIMP CJdsControl::Z_GetSliceCurrentIndexAt(LONG index, LONG* value) {
  // Slice positions are fields of the single record, so they are read by record index like any
  // other field, with -1 for a missing record.
  return Answer(value, FieldAt(m_data, index, &CJdsRecord::sliceCurrent, LONG(-1)));
}
STDMETHODIMP CJdsControl::Z_GetSliceEndIndexAt(LONG index, LONG* value) {
  return Answer(value, FieldAt(m_data, index, &CJdsRecord::sliceEnd, LONG(-1)));
}

// ---- registration -------------------------------------------------------------------------
namespace {

HRESULT RunScript(const void* addressInModule, bool doRegister) {
  // The module is found from an address inside it, so the caller must pass the address of
  // something in this library, or the script is looked for in the wrong place.
  const HMODULE module = ResourceModuleFromAddress(addressInModule);
  const HRSRC found = FindResourceW(module, MAKEINTRESOURCE(102), u"REGISTRY");
  const auto* text =
      found ? static_cast<const char16_t*>(LockResource(LoadResource(module, found))) : nullptr;
  // A resource that isn't found and one that can't be loaded end alike, before the registry is
  // touched.
  if (!text) return SELFREG_E_CLASS;
  // SizeofResource answers in bytes, and the view needs UTF-16 units: 6 bytes make 3 characters.
  // The view points into the resource itself, so nothing is copied or freed.
  const std::u16string_view script(text, SizeofResource(module, found) / sizeof(char16_t));
  // The keys must match the names between percent signs in kRegistryScript. The module path is
  // looked up at run time, so the entry points to wherever the library lies when it is registered.
  const std::map<std::u16string, std::u16string> replacements = {
      {u"MODULE", velmora::com::ModulePathOf(addressInModule)},
      {u"CLSID", velmora::com::GuidToString(CLSID_JdsControl)},
      {u"LIBID", velmora::com::GuidToString(LIBID_RISTOWLib)}};
  return velmora::com::UpdateRegistryFromScript(script, replacements, doRegister);
}

}  // namespace

HRESULT RegisterRistow(const void* addressInModule) {
  // The class entries come first. If they fail, the function stops before the type library is
  // registered.
  HRESULT hr = RunScript(addressInModule, true);
  if (FAILED(hr)) return hr;
  const std::u16string path = velmora::com::ModulePathOf(addressInModule);
  ITypeLib* lib = nullptr;
  // The type library is loaded from the library file itself, where it is resource 1 of
  // g_resources.
  hr = LoadTypeLib(path.c_str(), &lib);
  if (SUCCEEDED(hr)) {
    hr = RegisterTypeLib(lib, path.c_str(), nullptr);
    // Released whether or not RegisterTypeLib succeeded; the reference exists only because the
    // load did.
    lib->Release();
  }
  // Takes the class entries out again when the type library could not be loaded or registered, so
  // no half registration remains. The script's own result is dropped, and hr keeps the first
  // error.
  if (FAILED(hr)) RunScript(addressInModule, false);
  return hr;
}

HRESULT UnregisterRistow(const void* addressInModule) {
  // The result is held back, not returned at once, so that the class entries are removed even when
  // this step fails.
  const HRESULT typeLib = UnRegisterTypeLib(LIBID_RISTOWLib, 1, 0, 1033, SYS_WIN32);
  const HRESULT hr = RunScript(addressInModule, false);
  // A script failure comes first. UnRegisterTypeLib answers TYPE_E_REGISTRYACCESS when the library
  // isn't registered, which counts as success here: unregistering a second time gives S_OK as long
  // as the script runs through. Other type library errors are passed on.
  return FAILED(hr) ? hr : (typeLib == TYPE_E_REGISTRYACCESS ? S_OK : typeLib);
}

}  // namespace ristow
