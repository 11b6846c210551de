// JdsControl: the COM object over one CJdsData, served through IJdsControl's vtable and through
// IDispatch from the library's type information. Every method answers S_OK; outcomes travel
// in the result values and the last error.
#pragma once

#include <string>

#include "com/atlbase.h"
#include "com/typeinfo.h"
#include "ristow/ijdscontrol.h"
#include "ristow/jdsdata.h"

namespace ristow {

// The address of each constant is a template argument of CJdsControl's base. With extern every
// source file sees the same object, and so the same base class.
extern const velmora::com::TypeLibraryInfo kRistowTypeLib;
extern const velmora::com::TypeInterfaceInfo kJdsControlType;

// Records and their pending entry belong to m_data, but the naming defaults and keys CJdsData
// reads come from HeaderSettings(), one static object shared by the whole process.
class CJdsControl
    : public velmora::com::CComObjectRootEx,
      public velmora::com::IDispatchTypeImpl<CJdsControl, IJdsControl, &kRistowTypeLib, &kJdsControlType> {
 public:
  DECLARE_AGGREGATABLE(CJdsControl)
  BEGIN_COM_MAP(CJdsControl)
  COM_INTERFACE_ENTRY(IJdsControl)
  COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()

  static const velmora::com::ClassInfo& ClassRegistration();

  STDMETHODIMP H_SetDefaultImageRes(LONG defaultImageRes) override;
  STDMETHODIMP H_SetDefaultCopies(LONG defaultCopies) override;
  STDMETHODIMP H_SetDefaultNotchGapDistance(FLOAT defaultNotchGapDistance) override;
  // CJdsData marks only the list's last record, when the default is exactly 1 and at least one
  // image was added.
  STDMETHODIMP H_SetDefaultCut(LONG bCutAtEndOfFolder) override;
  STDMETHODIMP H_SetDefaultEndOfOrderNotch(LONG bEndNotchAtEndOfFolder) override;
  STDMETHODIMP H_SetCustomCut(BSTR strCustomCut) override;
  STDMETHODIMP H_SetCustomCopy(BSTR strCustomCopy) override;
  STDMETHODIMP H_SetCustomEndOfOrderNotch(BSTR strCustomEndOfOrderNotch) override;
  STDMETHODIMP H_SetCustomNotchGapDistance(BSTR strCustomGapDistance) override;
  // CJdsData looks for separator plus key and reads up to the next separator: with "_" and "R",
  // "a_R300_C2.tif" gives 300. An image without the field ends the folder scan with an error.
  STDMETHODIMP H_SetCustomImageRes(BSTR strCustomImageRes) override;
  STDMETHODIMP H_SetCustomFieldSeparator(BSTR strCustomFieldSeparator) override;
  // CJdsData adds "*.*" and each file name straight to the path, so the path it gets must end in a
  // separator.
  STDMETHODIMP H_ProcessHotFolder(BSTR strHotFolderPath, LONG bAppendToExisting, LONG* bOk) override;
  STDMETHODIMP U_GetTotalImageCount(LONG* lTotalImageCount) override;
  STDMETHODIMP U_GetLastErrorMsg(BSTR* strErrMsg) override;
  // A failed replacing read in CJdsData still empties the list.
  STDMETHODIMP U_ReadJdsFile(BSTR strFileName, LONG* bOk) override;
  STDMETHODIMP D_GetFileNameAt(LONG lIndex, BSTR* strFileName) override;
  STDMETHODIMP D_GetImageResAt(LONG lIndex, LONG* retVal) override;
  STDMETHODIMP D_GetCopiesAt(LONG lIndex, LONG* retVal) override;
  STDMETHODIMP D_GetNotchGapDistanceAt(LONG lIndex, FLOAT* retVal) override;
  STDMETHODIMP D_GetEndOfOrderNotchAt(LONG lIndex, LONG* retVal) override;
  STDMETHODIMP D_GetCutAt(LONG lIndex, LONG* retVal) override;
  STDMETHODIMP H_SaveToJdsFile(BSTR strFileName, LONG* bOk) override;
  STDMETHODIMP D_SetImageFileName(BSTR strFileName, LONG* currentIndex) override;
  STDMETHODIMP D_SetImageRes(LONG lImageRes, LONG* currentIndex) override;
  STDMETHODIMP D_SetCopies(LONG lCopies, LONG* currentIndex) override;
  STDMETHODIMP D_SetNotchGapDistance(FLOAT fNotchGapDistance, LONG* currentIndex) override;
  STDMETHODIMP D_SetEndOfOrderNotch(LONG bEndNotch, LONG* currentIndex) override;
  STDMETHODIMP D_SetCut(LONG bCut, LONG* currentIndex) override;
  // InsertRecord copies the pending record and then clears only its slice, so other fields carry
  // over. An index past the end pads the list: 5 on two records leaves six. A negative one gives
  // -1.
  STDMETHODIMP D_InsertDataAt(LONG lIndex, LONG* insertIndex) override;
  STDMETHODIMP D_RemoveDataAt(LONG lIndex, LONG* removeIndex) override;
  // FormatJds rejects an empty list or unwritable text before the file is opened, so an existing
  // file survives that failure.
  STDMETHODIMP D_WriteDataToJdsFile(BSTR strPathFileName, LONG* bOk) override;
  STDMETHODIMP U_ResetAllData() override;
  STDMETHODIMP D_SetJobName(BSTR strJobName, LONG* currentIndex) override;
  STDMETHODIMP H_SetCustomJobName(BSTR strCustomJobName) override;
  STDMETHODIMP H_SetDefaultJobName(BSTR strDefaultJobName) override;
  STDMETHODIMP D_GetJobNameAt(LONG lIndex, BSTR* strJobName) override;
  // A failed append keeps the records. A successful one also replaces the start and length values,
  // with defaults if the file has no header.
  STDMETHODIMP U_AppendJdsFile(BSTR strNextFileName, LONG* bOk) override;
  STDMETHODIMP D_SetBackprint(BSTR strBackprint, LONG* currentIndex) override;
  STDMETHODIMP D_GetBackprintAt(LONG lIndex, BSTR* strBackprint) override;
  STDMETHODIMP U_IsEndOfJdsFileFound(BSTR strJdsFileName, LONG* retVal) override;
  STDMETHODIMP Z_SetStartIndex(LONG lStartIndex, LONG* bOk) override;
  STDMETHODIMP Z_SetStartCopy(LONG lStartCopy, LONG* bOk) override;
  STDMETHODIMP Z_SetAbsoluteCutLength(DOUBLE dCutLength) override;
  STDMETHODIMP Z_SetTrailLength(DOUBLE dTrailLength) override;
  STDMETHODIMP Z_GetStartIndex(LONG* lStartIndex) override;
  STDMETHODIMP Z_GetStartCopy(LONG* lStartCopy) override;
  STDMETHODIMP Z_GetAbsoluteCutLength(DOUBLE* dCutLength) override;
  STDMETHODIMP Z_GetTrailLength(DOUBLE* dTrailLength) override;
  STDMETHODIMP H_SetAutoRes(LONG bAutoRes) override;
  // In an intermediate file the notch is in dots, divided by the resolution: 60 at 300 gives 0.2.
  STDMETHODIMP H_SetAutoNotch(LONG bAutoNotch) override;
  STDMETHODIMP H_SetAutoJobName(LONG bAutoJobName) override;
  STDMETHODIMP H_SetBackprintOption(INT iOption) override;
  // Both ends count: 3 to 7 gives 5.
  STDMETHODIMP Z_SetSlice(LONG lCurrentIndex, LONG lEndIndex, LONG* lCurrentCount) override;
  STDMETHODIMP Z_GetSliceCurrentIndexAt(LONG lIndex, LONG* retVal) override;
  STDMETHODIMP Z_GetSliceEndIndexAt(LONG lIndex, LONG* retVal) override;
  // Only 1 places scanned images by last write time; records already listed are not reordered.
  STDMETHODIMP H_SetSortOrder(LONG nSortOrder) override;

 private:
  CJdsData m_data;
  std::string m_lastError = "No Error Yet.  You are doing just fine :)";
  LONG m_totalImageCount = 0;
};

// Registration of the library: the registry script (resource REGISTRY 102) and the type library.
HRESULT RegisterRistow(const void* addressInModule);
HRESULT UnregisterRistow(const void* addressInModule);

}  // namespace ristow
