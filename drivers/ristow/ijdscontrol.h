// IJdsControl, the dual interface of the job-description control, and the identities of its
// library; what clients such as the Kelto driver include. The vtable order is the binary contract.
#pragma once

#include "com/objidl.h"
#include "com/uuidof.h"

// RegisterRistow and UnregisterRistow depend on these two identifiers. A changed value would leave
// entries registered under the old one where the unregistration code no longer looks.
DEFINE_GUID_TEXT(LIBID_RISTOWLib, "9FEDEB5E-89B2-4447-8E85-C5C63AD9175A");
DEFINE_GUID_TEXT(CLSID_JdsControl, "A6EB9FC5-4979-4A53-A12D-EF67D7E5194E");

// IUnknown and IDispatch take slots 0 to 6, so the first method here has slot 7 and the last, the
// 56th, slot 62. kFuncs in jdscontrol.cpp repeats these numbers by hand, so a method added at the
// end needs a row there, and one put in the middle would shift all that follow it.
struct IJdsControl : public IDispatch {
  STDMETHOD(H_SetDefaultImageRes)(LONG defaultImageRes) PURE;
  STDMETHOD(H_SetDefaultCopies)(LONG defaultCopies) PURE;
  STDMETHOD(H_SetDefaultNotchGapDistance)(FLOAT defaultNotchGapDistance) PURE;
  STDMETHOD(H_SetDefaultCut)(LONG bCutAtEndOfFolder) PURE;
  STDMETHOD(H_SetDefaultEndOfOrderNotch)(LONG bEndNotchAtEndOfFolder) PURE;
  STDMETHOD(H_SetCustomCut)(BSTR strCustomCut) PURE;
  STDMETHOD(H_SetCustomCopy)(BSTR strCustomCopy) PURE;
  STDMETHOD(H_SetCustomEndOfOrderNotch)(BSTR strCustomEndOfOrderNotch) PURE;
  STDMETHOD(H_SetCustomNotchGapDistance)(BSTR strCustomGapDistance) PURE;
  STDMETHOD(H_SetCustomImageRes)(BSTR strCustomImageRes) PURE;
  STDMETHOD(H_SetCustomFieldSeparator)(BSTR strCustomFieldSeparator) PURE;
  // Where a method has a bOk, failure of the work itself comes back as S_OK with 0 there, so a
  // caller must test bOk as well as the HRESULT.
  STDMETHOD(H_ProcessHotFolder)(BSTR strHotFolderPath, LONG bAppendToExisting, LONG* bOk) PURE;
  STDMETHOD(U_GetTotalImageCount)(LONG* lTotalImageCount) PURE;
  // The text is a newly allocated BSTR, which the caller frees with SysFreeString.
  STDMETHOD(U_GetLastErrorMsg)(BSTR* strErrMsg) PURE;
  STDMETHOD(U_ReadJdsFile)(BSTR strFileName, LONG* bOk) PURE;
  // An index without a record is no COM error: the text getters then answer an empty string and
  // the numeric ones -1.
  STDMETHOD(D_GetFileNameAt)(LONG lIndex, BSTR* strFileName) PURE;
  STDMETHOD(D_GetImageResAt)(LONG lIndex, LONG* retVal) PURE;
  STDMETHOD(D_GetCopiesAt)(LONG lIndex, LONG* retVal) PURE;
  STDMETHOD(D_GetNotchGapDistanceAt)(LONG lIndex, FLOAT* retVal) PURE;
  STDMETHOD(D_GetEndOfOrderNotchAt)(LONG lIndex, LONG* retVal) PURE;
  STDMETHOD(D_GetCutAt)(LONG lIndex, LONG* retVal) PURE;
  STDMETHOD(H_SaveToJdsFile)(BSTR strFileName, LONG* bOk) PURE;
  // currentIndex receives an index of 0 or more, or a negative number on failure, in which case
  // U_GetLastErrorMsg has the reason.
  STDMETHOD(D_SetImageFileName)(BSTR strFileName, LONG* currentIndex) PURE;
  STDMETHOD(D_SetImageRes)(LONG lImageRes, LONG* currentIndex) PURE;
  STDMETHOD(D_SetCopies)(LONG lCopies, LONG* currentIndex) PURE;
  STDMETHOD(D_SetNotchGapDistance)(FLOAT fNotchGapDistance, LONG* currentIndex) PURE;
  STDMETHOD(D_SetEndOfOrderNotch)(LONG bEndNotch, LONG* currentIndex) PURE;
  STDMETHOD(D_SetCut)(LONG bCut, LONG* currentIndex) PURE;
  STDMETHOD(D_InsertDataAt)(LONG lIndex, LONG* insertIndex) PURE;
  STDMETHOD(D_RemoveDataAt)(LONG lIndex, LONG* removeIndex) PURE;
  STDMETHOD(D_WriteDataToJdsFile)(BSTR strPathFileName, LONG* bOk) PURE;
  STDMETHOD(U_ResetAllData)() PURE;
  STDMETHOD(D_SetJobName)(BSTR strJobName, LONG* currentIndex) PURE;
  STDMETHOD(H_SetCustomJobName)(BSTR strCustomJobName) PURE;
  STDMETHOD(H_SetDefaultJobName)(BSTR strDefaultJobName) PURE;
  STDMETHOD(D_GetJobNameAt)(LONG lIndex, BSTR* strJobName) PURE;
  STDMETHOD(U_AppendJdsFile)(BSTR strNextFileName, LONG* bOk) PURE;
  STDMETHOD(D_SetBackprint)(BSTR strBackprint, LONG* currentIndex) PURE;
  STDMETHOD(D_GetBackprintAt)(LONG lIndex, BSTR* strBackprint) PURE;
  STDMETHOD(U_IsEndOfJdsFileFound)(BSTR strJdsFileName, LONG* retVal) PURE;
  STDMETHOD(Z_SetStartIndex)(LONG lStartIndex, LONG* bOk) PURE;
  STDMETHOD(Z_SetStartCopy)(LONG lStartCopy, LONG* bOk) PURE;
  STDMETHOD(Z_SetAbsoluteCutLength)(DOUBLE dCutLength) PURE;
  STDMETHOD(Z_SetTrailLength)(DOUBLE dTrailLength) PURE;
  STDMETHOD(Z_GetStartIndex)(LONG* lStartIndex) PURE;
  STDMETHOD(Z_GetStartCopy)(LONG* lStartCopy) PURE;
  STDMETHOD(Z_GetAbsoluteCutLength)(DOUBLE* dCutLength) PURE;
  STDMETHOD(Z_GetTrailLength)(DOUBLE* dTrailLength) PURE;
  STDMETHOD(H_SetAutoRes)(LONG bAutoRes) PURE;
  STDMETHOD(H_SetAutoNotch)(LONG bAutoNotch) PURE;
  STDMETHOD(H_SetAutoJobName)(LONG bAutoJobName) PURE;
  STDMETHOD(H_SetBackprintOption)(INT iOption) PURE;
  STDMETHOD(Z_SetSlice)(LONG lCurrentIndex, LONG lEndIndex, LONG* lCurrentCount) PURE;
  STDMETHOD(Z_GetSliceCurrentIndexAt)(LONG lIndex, LONG* retVal) PURE;
  STDMETHOD(Z_GetSliceEndIndexAt)(LONG lIndex, LONG* retVal) PURE;
  STDMETHOD(H_SetSortOrder)(LONG nSortOrder) PURE;

 protected:
  // Protected, so a client can't delete through the interface and has to use Release. It isn't
  // virtual, because a virtual destructor would add entries to the vtable and break the slot
  // numbers.
  ~IJdsControl() = default;
};
VELMORA_INTERFACE_IID(IJdsControl, "5659F4C5-C03D-4AEE-9A88-0112419064EB");
