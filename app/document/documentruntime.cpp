#include "document/documentruntime.h"

#include <QRegExp>
#include <QString>
#include <cstdio>
#include <cstdlib>

#include "com/objidl.h"
#include "core/pathutils.h"
#include "core/utilities.h"
#include "document/documentvoj.h"
#include "win32/files.h"

namespace {
constexpr char16_t kCodeAlphabet[] = u"23456789ABCDEFGHJKLMNPQRSTUVWXYZ";

int LeadingInteger(const QString& text) {
  QByteArray bytes = text.toLatin1();
  return int(std::strtol(bytes.constData(), nullptr, 10));
}
}  // namespace

int ParseHeightText(const CString& text) {
  QString qtext = QString::fromUtf16(text.GetString(), text.GetLength());
  QRegExp pattern(QStringLiteral("[ ]?([0-9]+)['-]+([ ]?[0-9]+)?[\"]?"), Qt::CaseSensitive);
  if (pattern.indexIn(qtext) < 0) return LeadingInteger(qtext);
  int feet = pattern.cap(1).toInt();
  QString inchText = pattern.cap(2).trimmed();
  int inches = inchText.isEmpty() ? 0 : inchText.toInt();
  return int((feet * 12 + inches) * 2.54);
}

int ParseHeight(const CString& text, const CHeightSettings& calibration) {
  if (text.IsEmpty()) return 0;
  if (text.GetLength() == 1 && calibration.heightCode1 != 0 && calibration.heightCode2 != 0 &&
      !calibration.height1.IsEmpty() && !calibration.height2.IsEmpty()) {
    int32_t h1 = ParseHeightText(calibration.height1);
    int32_t h2 = ParseHeightText(calibration.height2);
    if (h1 == 0 || h2 == 0 || h1 == h2) return 0;
    int32_t e1 = uint16_t(calibration.heightCode1 - 32);
    int32_t e2 = uint16_t(calibration.heightCode2 - 32);
    int32_t c = uint16_t(text[0] - 32);
    if (e1 == e2) return 0;
    return h1 + ((c - e1) * (h2 - h1)) / (e2 - e1);
  }
  return ParseHeightText(text);
}

CString MakeRandomCode() {
  uint16_t values[8];
  GetRandomBytes(values, sizeof values);
  char16_t code[9] = {};
  for (int i = 0; i < 8; ++i) code[i] = kCodeAlphabet[values[i] % 32];
  auto isLetter = [](char16_t ch) { return ch >= u'A' && ch <= u'Z'; };
  auto isConsonant = [&](char16_t ch) { return isLetter(ch) && ch != u'A' && ch != u'E' && ch != u'U'; };
  int letters = 0;
  int consonants = 0;
  for (int i = 0; i < 8; ++i) {
    if (!isLetter(code[i])) {
      letters = consonants = 0;
      continue;
    }
    ++letters;
    if (isConsonant(code[i])) ++consonants;
    if (letters > 3 && consonants < letters) {
      int r = GetRandomNumber(letters - 1);
      code[i - r] = kCodeAlphabet[GetRandomNumber(8, true)];
      letters = consonants = 0;
      i = r;  // the scan goes on at r + 1
    }
  }
  return CString(code, 8);
}

bool WriteFileToSink(const CString& path, IStream* sink) {
  if (!sink) return false;
  FILE* file = _wfopen(path, u"rb");
  if (!file) return false;
  std::unique_ptr<BYTE[]> buffer(new BYTE[0x10000]);
  bool ok = true;
  for (;;) {
    size_t got = fread(buffer.get(), 1, 0x10000, file);
    if (got == 0) {
      ok = !ferror(file);
      break;
    }
    ULONG written = 0;
    if (FAILED(sink->Write(buffer.get(), ULONG(got), &written)) || written != got) {
      ok = false;
      break;
    }
  }
  fclose(file);
  return ok;
}
