/*
 * Builds the captions for a number of rows, from back to front, out of a RowNameSettings:
 * GetCaptions picks a fixed name or a numbered Caption for each row and passes the result through
 * Decorate. ImageRowNames keeps the same settings as named values of an image, reads them on first
 * use and then answers from a cached copy. Failed image calls throw COM errors.
 */
#include "designs/rownames.h"

#include "com/comdef.h"

RowNameSettings RowNames::GetRows() { return m_rows; }

void RowNames::SetRows(const RowNameSettings& rows) { m_rows = rows; }

// The index counts from 0. The worded styles end with their tables, so index 19 gives an empty
// text in style 1 but "Twentieth Row" in style 3. An unknown style falls back to "Row 20".
QString RowNames::Caption(int index) {
  static const char* const kWords[] = {"One",     "Two",       "Three",    "Four",     "Five",
                                       "Six",     "Seven",     "Eight",    "Nine",     "Ten",
                                       "Eleven",  "Twelve",    "Thirteen", "Fourteen", "Fifteen",
                                       "Sixteen", "Seventeen", "Eighteen", "Nineteen"};
  static const char* const kOrdinals[] = {
      "First",     "Second",    "Third",       "Fourth",     "Fifth",      "Sixth",      "Seventh",
      "Eighth",    "Ninth",     "Tenth",       "Eleventh",   "Twelfth",    "Thirteenth", "Fourteenth",
      "Fifteenth", "Sixteenth", "Seventeenth", "Eighteenth", "Nineteenth", "Twentieth"};
  const int n = index + 1;
  switch (GetRows().naming) {
    case 1:
      return n >= 1 && n <= 19 ? QString("Row %1").arg(kWords[n - 1]) : QString();
    case 2: {
      if (n < 1) return QString();
      // Numbers ending in 11, 12 or 13 take "th" in spite of their last digit: 21 gives "21st
      // Row", 112 gives "112th Row".
      const int last = n % 10, lastTwo = n % 100;
      if (last >= 1 && last <= 3 && (lastTwo < 11 || lastTwo > 13))
        return QString("%1%2 Row").arg(n).arg(last == 1 ? "st" : last == 2 ? "nd" : "rd");
      return QString("%1th Row").arg(n);
    }
    case 3:
      return n >= 1 && n <= 20 ? QString("%1 Row").arg(kOrdinals[n - 1]) : QString();
    default:
      return QString("Row %1").arg(n);
  }
}

QString RowNames::Decorate(const QString& text) {
  const RowNameSettings s = GetRows();
  QString result = text;
  // Replaced before the additions, so a "Row" inside the prepended or appended text stays. Every
  // "Row" in the caption is replaced, custom names included: with "Line", "Back Row" becomes "Back
  // Line".
  if (!s.replaceRow.isEmpty()) result.replace("Row", s.replaceRow, Qt::CaseSensitive);
  if (!s.prepend.isEmpty()) result = s.prepend + result;
  if (!s.append.isEmpty()) result = result + s.append;
  return result;
}

// Returns one caption per row, back row first, or an empty list when captions are off or count is
// below 1.
QStringList RowNames::GetCaptions(int count) {
  const RowNameSettings s = GetRows();
  QStringList captions;
  if (!s.on) return captions;
  const int n = count - 1;
  // A single row is neither back nor front, so those two names are not used for it.
  if (count == 1) {
    captions << (s.override1On ? s.override1Single : Caption(0));
  } else if (count > 1) {
    captions << (s.backNameOn ? s.backName : Caption(s.order == 1 ? n : 0));
    if (count == 3 && s.override3On) {
      captions << s.override3Middle;
    } else {
      // Order 1 counts from the front. Four rows get the indexes 3, 2, 1, 0 and so run from "Row
      // 4" to "Row 1"; in other orders they get 0, 1, 2, 3.
      for (int i = 1; i <= count - 2; ++i) captions << Caption(s.order == 1 ? count - 1 - i : i);
    }
    captions << (s.frontNameOn ? s.frontName : Caption(s.order == 1 ? 0 : n));
  }
  // Runs over the finished list, so fixed names are decorated as well, and an empty caption still
  // gets the prepended and appended text.
  for (QString& caption : captions) caption = Decorate(caption);
  return captions;
}

namespace {

_variant_t RowNamesRead(yvoImage::IImage* image, const char16_t* name) {
  _variant_t value;
  const HRESULT hr = image->GetNamedValue(_bstr_t(name), &value);
  if (FAILED(hr)) _com_issue_error(hr);
  return value;
}

// The fallback is only for an empty variant. Other types are converted in place, and a value that
// does not fit 16 bits, such as 40000, throws instead of being cut.
int RowNamesReadNumber(yvoImage::IImage* image, const char16_t* name, int fallback) {
  _variant_t value = RowNamesRead(image, name);
  if (value.vt == VT_EMPTY) return fallback;
  if (value.vt != VT_I2) {
    const HRESULT hr = VariantChangeType(&value, &value, 0, VT_I2);
    if (FAILED(hr)) _com_issue_error(hr);
  }
  return value.iVal;
}

QString RowNamesReadText(yvoImage::IImage* image, const char16_t* name, const QString& fallback) {
  _variant_t value = RowNamesRead(image, name);
  if (value.vt == VT_EMPTY) return fallback;
  if (value.vt != VT_BSTR) {
    const HRESULT hr = VariantChangeType(&value, &value, 0, VT_BSTR);
    if (FAILED(hr)) _com_issue_error(hr);
  }
  // A null BSTR is a valid empty string, so it gives empty text and not the fallback. The length
  // is taken from the BSTR because it may contain null characters.
  if (!value.bstrVal) return QString();
  return QString::fromUtf16(value.bstrVal, int(SysStringLen(value.bstrVal)));
}

void RowNamesWrite(yvoImage::IImage* image, const char16_t* name, const _variant_t& value) {
  const HRESULT hr = image->SetNamedValue(_bstr_t(name), value);
  if (FAILED(hr)) _com_issue_error(hr);
}

// Stored as VT_I2, the type the reader takes without conversion, so the value must lie between
// -32768 and 32767.
void RowNamesWriteNumber(yvoImage::IImage* image, const char16_t* name, int value) {
  RowNamesWrite(image, name, _variant_t(SHORT(value)));
}

void RowNamesWriteText(yvoImage::IImage* image, const char16_t* name, const QString& text) {
  // Empty text still becomes a real string of length 0, distinct from the empty variant that makes
  // the reader use its fallback.
  BSTR bstr = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.utf16()), UINT(text.size()));
  if (!bstr) _com_issue_error(E_OUTOFMEMORY);
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_BSTR;
  value.bstrVal = bstr;
  // The false hands over the string without copying it. From here owned frees it, also when the
  // write throws, so value must not be cleared as well.
  _variant_t owned(value, false);
  RowNamesWrite(image, name, owned);
}

}  // namespace

ImageRowNames::~ImageRowNames() {
  m_cached.reset();
  m_image.Release();
}

// Reads the image once; later changes made to it by other means are not noticed. If the read
// throws, nothing is cached and the next call tries again.
RowNameSettings ImageRowNames::GetRows() {
  if (!m_cached) m_cached = std::make_unique<RowNameSettings>(ReadSettings());
  return *m_cached;
}

// The image is written first, so a failed write leaves the cached copy as it was. Without a cached
// copy the next GetRows reads the values back.
void ImageRowNames::SetRows(const RowNameSettings& rows) {
  WriteSettings(rows);
  if (m_cached) *m_cached = rows;
}

// The value names and types must match WriteSettings. An absent delimiter becomes ": ", other
// absent texts are empty and absent numbers 0.
RowNameSettings ImageRowNames::ReadSettings() {
  if (!m_image) _com_issue_error(E_POINTER);
  yvoImage::IImage* image = m_image;
  RowNameSettings s;
  s.on = RowNamesReadNumber(image, u"On", 0) != 0;
  s.naming = RowNamesReadNumber(image, u"Naming", 0);
  s.order = RowNamesReadNumber(image, u"Order", 0);
  s.backNameOn = RowNamesReadNumber(image, u"BackNameOn", 0) != 0;
  s.backName = RowNamesReadText(image, u"BackName", QString());
  s.frontNameOn = RowNamesReadNumber(image, u"FrontNameOn", 0) != 0;
  s.frontName = RowNamesReadText(image, u"FrontName", QString());
  s.override1On = RowNamesReadNumber(image, u"Override1On", 0) != 0;
  s.override1Single = RowNamesReadText(image, u"Override1Single", QString());
  s.override3On = RowNamesReadNumber(image, u"Override3On", 0) != 0;
  s.override3Middle = RowNamesReadText(image, u"Override3Middle", QString());
  s.replaceRow = RowNamesReadText(image, u"ReplaceRow", QString());
  s.prepend = RowNamesReadText(image, u"Prepend", QString());
  s.append = RowNamesReadText(image, u"Append", QString());
  s.delimiter = RowNamesReadText(image, u"Delimiter", QStringLiteral(": "));
  return s;
}

// Values are written one at a time, so an error midway leaves the earlier ones changed in the
// image.
void ImageRowNames::WriteSettings(const RowNameSettings& s) {
  if (!m_image) _com_issue_error(E_POINTER);
  yvoImage::IImage* image = m_image;
  RowNamesWriteNumber(image, u"On", s.on ? 1 : 0);
  RowNamesWriteNumber(image, u"Naming", s.naming);
  RowNamesWriteNumber(image, u"Order", s.order);
  RowNamesWriteNumber(image, u"BackNameOn", s.backNameOn ? 1 : 0);
  RowNamesWriteText(image, u"BackName", s.backName);
  RowNamesWriteNumber(image, u"FrontNameOn", s.frontNameOn ? 1 : 0);
  RowNamesWriteText(image, u"FrontName", s.frontName);
  RowNamesWriteNumber(image, u"Override1On", s.override1On ? 1 : 0);
  RowNamesWriteText(image, u"Override1Single", s.override1Single);
  RowNamesWriteNumber(image, u"Override3On", s.override3On ? 1 : 0);
  RowNamesWriteText(image, u"Override3Middle", s.override3Middle);
  RowNamesWriteText(image, u"ReplaceRow", s.replaceRow);
  RowNamesWriteText(image, u"Prepend", s.prepend);
  RowNamesWriteText(image, u"Append", s.append);
  RowNamesWriteText(image, u"Delimiter", s.delimiter);
}
