// The fields a template may ask of the job itself: today's date and time with an offset, the
// job's file and names, its detail fields and its graphics.
#include <cmath>
#include <cstdlib>

#include "com/comdef.h"
#include "core/dateutils.h"
#include "document/thedocumentimpl.h"
#include "imaging/yvoimage.h"
#include "pages/infosource/graphic.h"
#include "pages/infosource/infosource.h"
#include "win32/wintime.h"

namespace {

bool IsInfoField(const CString& name, const char16_t* known) { return name.CompareNoCase(known) == 0; }

void StoreInfoText(VARIANT* value, const CString& text) {
  _variant_t answer(text.GetString());
  // VariantCopy frees what the target holds before it writes, so value must be an initialised
  // VARIANT. The caller gets its own copy, because answer releases its string on return.
  HRESULT hr = VariantCopy(value, &answer);
  if (FAILED(hr)) _com_issue_error(hr);
}

// OLE dates before 1899-12-30 count whole days down and the time of day up; spans are added on
// the continuous day line.
double OleDaysToLinear(DATE date) {
  if (date >= 0) return date;
  // For -1.25, which is 06:00 on 1899-12-29, days is -1 and the time of day 0.25, so the result is
  // -0.75: a quarter day after the start of day -1.
  const double days = std::trunc(date);
  return days + (days - date);
}

DATE LinearToOleDays(double days) {
  if (days >= 0) return days;
  const double whole = std::floor(days);
  return whole - (days - whole);
}

COleDateTime LocalNowPlusDays(double days) {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  // Cut to whole seconds so that the sum starts from a full second.
  now.wMilliseconds = 0;
  COleDateTime date;
  SetDateFromSystemTime(&date, now);
  // The span is added between the two conversions because the sum may fall below zero: 45000.25
  // less 50000 is -4999.75 on the line, which becomes -5000.25, still 06:00.
  return COleDateTime(LinearToOleDays(OleDaysToLinear(date) + days));
}

// The digest goes to the picture so that caches keyed on content know it without reading it.
bool AnswerGraphicPicture(const CGraphic& graphic, const BYTE digest[16], VARIANT* value) {
  IUnknown* picture = graphic.GetHolder();
  if (!picture) return false;
  CComPtr<yvoImage::IContentKey> key;
  // The content key interface is preferred and the image identity tried only when it is absent. A
  // picture with neither is still answered, just without the digest; a setter that fails raises an
  // error.
  if (SUCCEEDED(picture->QueryInterface(yvoImage::IID_IContentKey, reinterpret_cast<void**>(&key))) && key) {
    HRESULT hr = key->SetContentKey(digest);
    if (FAILED(hr)) _com_issue_error(hr);
  } else {
    CComPtr<yvoImage::IImageIdentity> identity;
    if (SUCCEEDED(
            picture->QueryInterface(yvoImage::IID_IImageIdentity, reinterpret_cast<void**>(&identity))) &&
        identity) {
      HRESULT hr = identity->SetDigest(digest);
      if (FAILED(hr)) _com_issue_error(hr);
    }
  }
  // The true asks for a reference of its own. GetHolder hands out a plain pointer, and without the
  // added reference the variant's destructor would release one it does not own.
  _variant_t answer(picture, true);
  HRESULT hr = VariantCopy(value, &answer);
  if (FAILED(hr)) _com_issue_error(hr);
  return true;
}

}  // namespace

bool CTheDocumentImpl::LookupCommonField(LPCWSTR name, VARIANT* value, int request) {
  if (request != kFieldModeText || !name) return false;
  const CString text(name);
  // "date(7)" splits into the field "date" and the argument "7)", so no closing bracket is needed.
  // A plain "date" has an empty argument and thus offset 0.
  const int open = text.Find(u'(');
  const CString field = open < 0 ? text : text.Left(open);
  const CString argument = open < 0 ? CString() : text.Mid(open + 1);
  // The C library's leading-integer rule: "7)" reads 7, no digits read 0.
  const std::string narrow = CStringA(argument).GetString();
  const long offset = std::strtol(narrow.c_str(), nullptr, 10);
  if (IsInfoField(field, u"date")) {
    StoreInfoText(value, FormatShortDate(LocalNowPlusDays(double(offset))));
    return true;
  }
  if (IsInfoField(field, u"time")) {
    // For time the offset counts seconds, 86400 to a day: time(3600) adds 1/24 day, one hour. Just
    // the time is shown, so passing midnight wraps round.
    StoreInfoText(value, FormatTime(LocalNowPlusDays(double(offset) / 86400.0)));
    return true;
  }
  return false;
}

bool CTheDocumentImpl::LookupJobField(LPCWSTR name, VARIANT* value, int request) {
  if (request != kFieldModeText || !name) return false;
  const CString field(name);
  if (IsInfoField(field, u"filename") || IsInfoField(field, u"jobfilename")) {
    const CString path = GetPathName();
    // Ends at the last separator of either style. For "C:\jobs\a.x" cut becomes 7 and the name
    // starts at 8; without a separator it stays -1 and the whole path is the name.
    int cut = -1;
    for (int i = 0; i < path.GetLength(); ++i)
      if (path[i] == u'/' || path[i] == u':' || path[i] == u'\\') cut = i;
    StoreInfoText(value, path.Mid(cut + 1));
    return true;
  }
  if (IsInfoField(field, u"jobname")) {
    StoreInfoText(value, GetJobName());
    return true;
  }
  if (IsInfoField(field, u"pathfilename") || IsInfoField(field, u"jobpathfilename")) {
    StoreInfoText(value, GetPathName());
    return true;
  }
  return false;
}

bool CTheDocumentImpl::LookupDocumentField(LPCWSTR scope, LPCWSTR name, int flags, VARIANT* value,
                                           int request) {
  // A given scope decides alone: if its lookup finds nothing, the job's details and graphics are
  // not tried.
  if (scope) {
    const CString qualifier(scope);
    if (qualifier.IsEmpty() || qualifier == CString(u"*")) return LookupCommonField(name, value, request);
    if (IsInfoField(qualifier, u"file")) return LookupJobField(name, value, request);
    return false;
  }
  // Without a scope the built-in names go first, so for text requests a detail field called "date"
  // is hidden behind today's date.
  if (LookupCommonField(name, value, request) || LookupJobField(name, value, request)) return true;
  const CDetails pair(GetDetailFields().fields[CDetailsSettings::FIELDS_JOB], GetJobDetails());
  // A true answer with an empty variant means the field gave no value, so the search goes on to
  // the graphics.
  if (GetInfoValue(pair, name, flags, value, request) && value->vt != VT_EMPTY) return true;
  // Last resort for picture requests: the name itself is taken as that of a graphic.
  if (request != kFieldModeText && name && *name) {
    BYTE digest[16] = {};
    CGraphic graphic = LoadGraphic(CString(name), (flags & kFieldObject) != 0, digest);
    if (graphic.GetKind() != CGraphic::kEmpty) return AnswerGraphicPicture(graphic, digest, value);
  }
  return false;
}

// For a text request the field's value is the answer. For an object request the value is turned
// into text and used as the name of a graphic to load; other requests are refused.
bool CTheDocumentImpl::GetInfoValue(const CDetails& pair, LPCWSTR name, int flags, VARIANT* value,
                                    int request) {
  const CString field(name ? name : u"");
  if (request == kFieldModeText) return pair.GetTextValue(field, flags != 0, *value);
  if (request != kFieldModeObject) return false;
  _variant_t found;
  if (!pair.GetRawValue(field, true, found)) return false;
  CString text;
  if (found.vt == VT_BSTR) {
    text = found.bstrVal ? CString(found.bstrVal) : CString();
  } else if (found.vt != VT_EMPTY) {
    // A value that is not a string, such as a number, is converted so that it can name a graphic
    // too.
    _variant_t converted;
    HRESULT hr = VariantChangeType(&converted, &found, 0, VT_BSTR);
    if (FAILED(hr)) _com_issue_error(hr);
    text = converted.bstrVal ? CString(converted.bstrVal) : CString();
  }
  if (text.IsEmpty()) return false;
  BYTE digest[16] = {};
  CGraphic graphic = LoadGraphic(text, (flags & kFieldObject) != 0, digest);
  // True with value left untouched: the field has text, but no graphic came of it.
  // LookupDocumentField tells this case by the variant still being empty.
  if (graphic.GetKind() == CGraphic::kEmpty) return true;
  return AnswerGraphicPicture(graphic, digest, value);
}
