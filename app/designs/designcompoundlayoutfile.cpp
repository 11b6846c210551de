/*
 * Reads a compound-layout XML document from disk or from a database blob into a layout list, paper
 * size, orientation and descriptive strings. Open clears the object, lets Parser collect raw text
 * and layouts, and copies them over only once the parse has succeeded; paper size and orientation
 * are then interpreted from their strings. Parser is a small state machine whose handlers return
 * false to stop the reading loop. Data of the wrong form makes Open return false, while other
 * failure codes are raised as exceptions.
 */
#include "designs/designcompoundlayoutfile.h"

#include <QBuffer>
#include <QFile>
#include <QLocale>
#include <QXmlStreamReader>

#include "core/myexception.h"
#include "core/pathutils.h"
#include "core/stringutils.h"
#include "win32/lasterror.h"
#include "win32/paths.h"

namespace {

// The index is the slot in Parser::m_strings, and Open picks the strings up by the same numbers (6
// is PaperSize, 7 is Orientation), so reordering the names means changing Open as well.
const char* const kAttributeNames[8] = {"Description", "Key",         "PriceCode", "SizeCode",
                                        "LimitCode",   "DefaultItem", "PaperSize", "Orientation"};

bool Is(const QString& name, const char* wanted) {
  return name.compare(QLatin1String(wanted), Qt::CaseInsensitive) == 0;
}

// Namespaces and prefixes are not part of the format.
bool Plain(const QString& namespaceURI, const QString& qName) {
  // A default xmlns gives an element a namespace URI without a prefix in its name, so the colon
  // test alone would miss it.
  return namespaceURI.isEmpty() && !qName.contains(QLatin1Char(':'));
}

struct Attribute {
  QString uri, name, value;
};
Attribute At(const QXmlStreamAttributes& attributes, int i) {
  const QXmlStreamAttribute& a = attributes.at(i);
  return {a.namespaceUri().toString(), a.qualifiedName().toString(), a.value().toString()};
}

bool IsBlank(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\f' || c == u'\v';
}

HRESULT LastHResult() {
  const DWORD error = ::GetLastError();
  // A last error of 0 would convert to S_OK, so E_FAIL stands in to keep the result a failure.
  return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

}  // namespace

// ---- parser ----------------------------------------------------------------------------
void DesignCompoundLayoutFile::Parser::Reset() {
  m_state = 0;
  m_result = 1;
  for (CString& s : m_strings) s.Empty();
  m_layouts.clear();
}

// m_state follows the nesting: 0 before the root, 1 inside VelmoraDesign, 2 inside CompoundLayout,
// 3 inside a Layout, 4 after CompoundLayout has closed, 5 after the root has closed. A file with
// one Layout goes 0, 1, 2, 3, 2, 4, 5.
HRESULT DesignCompoundLayoutFile::Parser::Parse(QIODevice& input) {
  Reset();
  QXmlStreamReader reader(&input);
  bool ok = true;
  while (ok && !reader.atEnd()) {
    switch (reader.readNext()) {
      case QXmlStreamReader::StartElement:
        ok = startElement(reader.namespaceUri().toString(), reader.qualifiedName().toString(),
                          reader.attributes());
        break;
      case QXmlStreamReader::EndElement:
        ok = endElement(reader.namespaceUri().toString(), reader.qualifiedName().toString());
        break;
      case QXmlStreamReader::Characters:
        if (!reader.isWhitespace()) ok = characters(reader.text().toString());
        break;
      case QXmlStreamReader::EntityReference:
        ok = skippedEntity(reader.name().toString());
        break;
      default:
        break;
    }
  }
  if (ok && !reader.hasError() && m_state == 5) {
    m_result = 0;
    return 0;
  }
  // m_result is still 1 when the XML itself was malformed or ended early, because no handler
  // refused anything; that becomes E_FILE_INVALID, while a negative code such as E_OUTOFMEMORY
  // passes through.
  return m_result < 0 ? m_result : E_FILE_INVALID;
}

bool DesignCompoundLayoutFile::Parser::startElement(const QString& namespaceURI, const QString& qName,
                                                    const QXmlStreamAttributes& attributes) {
  const QString& name = qName;
  if (!Plain(namespaceURI, qName)) return Fail();
  switch (m_state) {
    case 0:
      if (!Is(name, "VelmoraDesign") || attributes.count() != 1 ||
          !Plain(At(attributes, 0).uri, At(attributes, 0).name) || !Is(At(attributes, 0).name, "Type") ||
          !Is(At(attributes, 0).value, "CompoundLayout"))
        return Fail();
      m_state = 1;
      return true;
    case 1: {
      if (!Is(name, "CompoundLayout")) return Fail();
      for (int i = 0; i < attributes.count(); ++i) {
        if (!Plain(At(attributes, i).uri, At(attributes, i).name)) return Fail();
        int slot = -1;
        for (int k = 0; k < 8; ++k)
          if (Is(At(attributes, i).name, kAttributeNames[k])) slot = k;
        if (slot < 0) return Fail();
        // XML forbids repeating a name exactly, but Key and KEY are different names to the reader
        // and share a slot here; the later one wins.
        m_strings[slot] = ToCString(At(attributes, i).value);
      }
      m_state = 2;
      return true;
    }
    case 2: {
      if (!Is(name, "Layout") || attributes.count() > 2) return Fail();
      Layout layout;
      for (int i = 0; i < attributes.count(); ++i) {
        if (!Plain(At(attributes, i).uri, At(attributes, i).name)) return Fail();
        if (Is(At(attributes, i).name, "File")) {
          layout.File = ToCString(At(attributes, i).value);
        } else if (Is(At(attributes, i).name, "CutAfter")) {
          if (At(attributes, i).value == QLatin1String("0"))
            layout.CutAfter = false;
          else if (At(attributes, i).value == QLatin1String("1"))
            layout.CutAfter = true;
          else
            return Fail();
        } else {
          return Fail();
        }
      }
      try {
        m_layouts.push_back(std::move(layout));
      } catch (const std::bad_alloc&) {
        // Turned into a code here, so that Open raises it as a CMyException instead of calling the
        // file invalid.
        return Fail(E_OUTOFMEMORY);
      }
      m_state = 3;
      return true;
    }
    default:
      // State 4 lands here, so a second CompoundLayout is refused, as is an element nested in a
      // Layout (state 3).
      return Fail();
  }
}

bool DesignCompoundLayoutFile::Parser::endElement(const QString& namespaceURI, const QString& qName) {
  if (!Plain(namespaceURI, qName)) return Fail();
  switch (m_state) {
    case 3:
      m_state = 2;
      return true;
    case 2:
      // Also reached when CompoundLayout has no children: no Layout is required, so m_layouts may
      // be empty after a successful parse.
      m_state = 4;
      return true;
    case 4:
      m_state = 5;
      return true;
    default:
      return Fail();
  }
}

bool DesignCompoundLayoutFile::Parser::characters(const QString& text) {
  // Whitespace between elements may still arrive in pieces; only other text is an error.
  for (QChar c : text)
    if (!c.isSpace()) return Fail();
  return true;
}

bool DesignCompoundLayoutFile::Parser::skippedEntity(const QString&) { return Fail(); }

// ---- file ------------------------------------------------------------------------------
void DesignCompoundLayoutFile::Clear() {
  m_folder.Empty();
  m_name.Empty();
  m_layouts.clear();
  for (CString* s : {&m_description, &m_key, &m_priceCode, &m_sizeCode, &m_limitCode, &m_defaultItem})
    s->Empty();
}

bool DesignCompoundLayoutFile::Open(const DesignReference& reference) {
  Clear();
  try {
    Parser parser;
    if (reference.source == File) {
      CString path = reference.path;
      // Reset first, so that LastHResult does not pick up an error left by an earlier call.
      SetLastError(0);
      if (!GetFullPath(path)) throw CMyException(LastHResult(), "GetLastHRESULT()", __FILE__, __LINE__);
      const std::u16string full = path.GetString();
      const size_t cut = full.find_last_of(u"\\/:");
      const CString folder(full.substr(0, cut == std::u16string::npos ? 0 : cut + 1).c_str());
      const CString name(full.substr(cut == std::u16string::npos ? 0 : cut + 1).c_str());
      QFile file(QString::fromStdString(win32::ToOsPath(path.GetString())));
      file.open(QIODevice::ReadOnly);
      if (!OpenParsed(parser, parser.Parse(file), __LINE__)) return false;
      m_folder = folder;
      m_name = name;
    } else if (reference.source == Database) {
      QByteArray bytes;
      if (!ReadDesignBlob(reference, bytes))
        throw CMyException(HRESULT(ERROR_FILE_NOT_FOUND), "ERROR_FILE_NOT_FOUND", __FILE__, __LINE__);
      if (bytes.isEmpty()) return false;
      QBuffer buffer(&bytes);
      buffer.open(QIODevice::ReadOnly);
      if (!OpenParsed(parser, parser.Parse(buffer), __LINE__)) return false;
    } else {
      throw CMyException(E_INVALIDARG, "E_INVALIDARG", __FILE__, __LINE__);
    }
    m_description = parser.m_strings[0];
    m_key = parser.m_strings[1];
    m_priceCode = parser.m_strings[2];
    m_sizeCode = parser.m_strings[3];
    m_limitCode = parser.m_strings[4];
    m_defaultItem = parser.m_strings[5];
    m_layouts = parser.m_layouts;
    // The members are already filled at this point, so a bad paper size has to clear them again
    // before false is returned.
    if (!ReadPaperSize(parser.m_strings[6])) {
      Clear();
      return false;
    }
    ReadOrientation(parser.m_strings[7]);
    return true;
  } catch (...) {
    Clear();
    throw;
  }
}

bool DesignCompoundLayoutFile::OpenParsed(Parser&, HRESULT hr, int line) {
  if (hr == 0) return true;
  if (hr == E_FILE_INVALID) return false;
  throw CMyException(hr, "hr", __FILE__, line);
}

// "8 inch", "203.2mm": a number and a unit word. A size that is not positive or a unit that is not
// known makes the file invalid: no strip could be laid out on such paper.
bool DesignCompoundLayoutFile::ReadPaperSize(const CString& text) {
  // For "203.2mm" the scan takes 203, the point and 2, stops at m and reads the unit mm, giving
  // 203.2 and unit 1. In "1.2.3 mm" the second point ends the number, and ".3" then fails as a
  // unit.
  const std::u16string s = text.GetString();
  size_t i = 0;
  while (i < s.size() && IsBlank(s[i])) ++i;
  static const std::u16string kNumber = u"+-0123456789dDeE";
  const char16_t localePoint = char16_t(QLocale().decimalPoint().unicode());
  const size_t start = i;
  while (i < s.size() && kNumber.find(s[i]) != std::u16string::npos) ++i;
  if (i < s.size() && (s[i] == u'.' || s[i] == localePoint)) {
    ++i;
    while (i < s.size() && kNumber.find(s[i]) != std::u16string::npos) ++i;
  }
  // A missing PaperSize attribute is accepted and assigns neither size nor unit; text made of
  // blanks alone fails at the next test.
  if (s.empty()) return true;
  if (i == start) return false;
  const double value = ParseDouble(CString(s.substr(start, i - start).c_str()));
  while (i < s.size() && IsBlank(s[i])) ++i;
  size_t end = i;
  while (end < s.size() && !IsBlank(s[end])) ++end;
  const QString unit = QString::fromUtf16(s.data() + i, int(end - i));
  int32_t paperUnit;
  if (unit.compare(QLatin1String("inch"), Qt::CaseInsensitive) == 0)
    paperUnit = 0;
  else if (unit.compare(QLatin1String("mm"), Qt::CaseInsensitive) == 0)
    paperUnit = 1;
  else
    return false;
  // Written as a negated comparison so that a NaN is refused too.
  if (!(value > 0)) return false;
  m_paperSize = float(value);
  m_paperUnit = paperUnit;
  return true;
}

// Leading blanks are not skipped here, so they give an empty word; an empty or unknown word keeps
// the current orientation without failing the file.
void DesignCompoundLayoutFile::ReadOrientation(const CString& text) {
  const std::u16string s = text.GetString();
  size_t end = 0;
  while (end < s.size() && !IsBlank(s[end])) ++end;
  const QString word = QString::fromUtf16(s.data(), int(end));
  if (word.compare(QLatin1String("LeftRight"), Qt::CaseInsensitive) == 0)
    m_orientation = LeftRight;
  else if (word.compare(QLatin1String("TopDown"), Qt::CaseInsensitive) == 0)
    m_orientation = TopDown;
}
