/*
 * Turns whatever a catch-all handler holds into an HRESULT with a text, or into COM error info.
 * The constructor rethrows the exception to learn its type, then keeps a pointer to the object and
 * a table of three functions for that family; Describe and SetErrorInfo just call through the
 * table. The functions get the object as an untyped pointer and cast it back, so each table must
 * go with the type its catch clause stored.
 */
#include "core/captureexception.h"

#include <exception>
#include <new>

#include "afx/afxexception.h"
#include "com/comdef.h"
#include "core/errorreport.h"
#include "core/myexception.h"
#include "core/stringutils.h"
#include "win32/codepage.h"

namespace {

CString FromAnsi(const char* text) { return CString(win32::MultiByteToUtf16(text ? text : "", CP_ACP)); }

CString WhatOrUnexpected(const char* what) {
  return (what && *what) ? FromAnsi(what) : GetUnexpectedErrorText();
}

// Derives the QString form from a family's CString describer, so the text and HRESULT rules are
// written once.
template <HRESULT (*Describe)(const void*, CString&)>
HRESULT DescribeQt(const void* object, QString& text) {
  CString s;
  const HRESULT hr = Describe(object, s);
  text = ToQString(s);
  return hr;
}

template <HRESULT (*DescribeQtFn)(const void*, QString&)>
HRESULT SetInfoWithText(const void* object) {
  QString text;
  const HRESULT hr = DescribeQtFn(object, text);
  return SetErrorInfoText(hr, text);
}

// ---- class-library exceptions ----
HRESULT DescribeMfc(const void* object, CString& text) {
  const CException* e = static_cast<const CException*>(object);
  // Zeroed, so the text is empty if GetErrorMessage writes nothing.
  char16_t buffer[512] = {};
  e->GetErrorMessage(buffer, 512);
  text = CString(buffer);
  return COleException::Process(e);
}
constexpr CaptureException::Operations kMfcOps = {DescribeMfc, DescribeQt<DescribeMfc>,
                                                  SetInfoWithText<DescribeQt<DescribeMfc>>};

// ---- CMyException ----
HRESULT DescribeMy(const void* object, CString& text) {
  const CMyException* e = static_cast<const CMyException*>(object);
  text = WhatOrUnexpected(e->what());
  return e->GetHResult();
}
constexpr CaptureException::Operations kMyOps = {DescribeMy, DescribeQt<DescribeMy>,
                                                 SetInfoWithText<DescribeQt<DescribeMy>>};

// ---- std::exception ----
HRESULT DescribeStd(const void* object, CString& text) {
  text = WhatOrUnexpected(static_cast<const std::exception*>(object)->what());
  return E_FAIL;
}
HRESULT SetInfoStd(const void* object) {
  ::SetErrorInfo(0, nullptr);
  // Out of memory is answered by its code alone, since building a description would need memory
  // again.
  if (dynamic_cast<const std::bad_alloc*>(static_cast<const std::exception*>(object))) return E_OUTOFMEMORY;
  QString text;
  DescribeQt<DescribeStd>(object, text);
  return SetErrorInfoText(E_FAIL, text);
}
constexpr CaptureException::Operations kStdOps = {DescribeStd, DescribeQt<DescribeStd>, SetInfoStd};

// ---- _com_error ----
HRESULT DescribeCom(const void* object, CString& text) {
  const _com_error* e = static_cast<const _com_error*>(object);
  text = FormatComError(*e).text;
  return e->Error();
}
HRESULT SetInfoCom(const void* object) {
  const _com_error* e = static_cast<const _com_error*>(object);
  // ErrorInfo hands out a counted reference, hence the Release below; SetErrorInfo takes its own.
  // A null info clears the thread's error info.
  IErrorInfo* info = e->ErrorInfo();
  ::SetErrorInfo(0, info);
  if (info) info->Release();
  return e->Error();
}
constexpr CaptureException::Operations kComOps = {DescribeCom, DescribeQt<DescribeCom>, SetInfoCom};

// ---- anything else ----
HRESULT DescribeUnknown(const void*, CString& text) {
  text = GetUnexpectedErrorText();
  return E_FAIL;
}
HRESULT SetInfoUnknown(const void*) {
  ::SetErrorInfo(0, nullptr);
  return E_FAIL;
}
constexpr CaptureException::Operations kUnknownOps = {DescribeUnknown, DescribeQt<DescribeUnknown>,
                                                      SetInfoUnknown};

}  // namespace

HRESULT SetErrorInfoText(HRESULT hr, const QString& text) {
  ICreateErrorInfo* create = nullptr;
  HRESULT step = CreateErrorInfo(&create);
  if (SUCCEEDED(step)) {
    // SetDescription takes a non-const string, so the text goes into a copy that may be written
    // to.
    std::u16string description(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size()));
    step = create->SetDescription(description.data());
    IErrorInfo* info = nullptr;
    if (SUCCEEDED(step)) step = create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info));
    if (SUCCEEDED(step)) {
      step = ::SetErrorInfo(0, info);
      info->Release();
    }
    create->Release();
  }
  // Clearing keeps an older description from being reported with this failure.
  if (FAILED(step)) {
    ::SetErrorInfo(0, nullptr);
    return step;
  }
  return hr;
}

CaptureException::CaptureException(bool deleteMfcException) {
  try {
    // Needs an exception being handled: without one, this rethrow ends the program through
    // std::terminate. The stored pointers refer to the object the outer handler still holds, so
    // the record must not outlive that handler.
    throw;
  } catch (CException* e) {
    m_object = e;
    m_mfc = true;
    m_delete = deleteMfcException;
    m_ops = &kMfcOps;
  } catch (const CMyException& e) {
    m_object = &e;
    m_ops = &kMyOps;
  } catch (const _com_error& e) {
    // Ahead of std::exception so that a COM error is never taken for a plain one.
    m_object = &e;
    m_ops = &kComOps;
  } catch (const std::exception& e) {
    m_object = &e;
    m_ops = &kStdOps;
  } catch (...) {
    m_ops = &kUnknownOps;
  }
}

CaptureException::~CaptureException() {
  // Delete() rather than the delete operator, as MFC decides there whether the object was on the
  // heap at all.
  if (m_mfc && m_delete && m_object) static_cast<CException*>(const_cast<void*>(m_object))->Delete();
}

HRESULT CaptureException::Describe(CString& text) const { return m_ops->describe(m_object, text); }

HRESULT CaptureException::Describe(QString& text) const { return m_ops->describeQt(m_object, text); }

HRESULT CaptureException::SetErrorInfo() const { return m_ops->setErrorInfo(m_object); }
