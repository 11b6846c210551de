/*
 * Parses chroma-key profile texts and serves the background colour of the current one.
 * ParseKeyProfile starts from the defaults of KeyProfile and applies the parts from left to right,
 * so a later part overrides an earlier one. One unreadable part rejects the whole text.
 */
#include "imaging/chromakeyprofiles.h"

#include <QColor>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <cmath>

namespace yvoImage {

std::optional<KeyProfile> ParseKeyProfile(const std::u16string& text) {
  QString s = QString::fromUtf16(text.data(), int(text.size())).trimmed();
  if (s.isEmpty()) return std::nullopt;
  KeyProfile p;
  bool backgroundGiven = false;
  const QStringList parts = s.split(QRegularExpression(QStringLiteral("[;\\s]+")), Qt::SkipEmptyParts);
  for (const QString& part : parts) {
    int eq = part.indexOf(QLatin1Char('='));
    if (eq < 0) {
      QString name = part.toLower();
      // A name sets only the hue, so "blue hue=230" ends with 230 while "hue=230 blue" ends with
      // 240.
      if (name == u"green")
        p.hue = 120;
      else if (name == u"blue")
        p.hue = 240;
      else
        return std::nullopt;
      continue;
    }
    QString key = part.left(eq).toLower(), value = part.mid(eq + 1);
    bool ok = false;
    if (key == u"background") {
      // Read as hexadecimal and handled before the float conversion below, which would refuse a
      // value such as 00FF00.
      uint rgb = value.toUInt(&ok, 16);
      if (!ok || rgb > 0xFFFFFF) return std::nullopt;
      p.background = RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
      backgroundGiven = true;
      continue;
    }
    float f = value.toFloat(&ok);
    if (!ok || !std::isfinite(f)) return std::nullopt;
    if (key == u"hue")
      p.hue = f;
    else if (key == u"width")
      p.width = f;
    else if (key == u"softness")
      p.softness = f;
    else if (key == u"saturation")
      p.minSaturation = f;
    else if (key == u"value")
      p.minValue = f;
    else
      return std::nullopt;
  }
  // Without a given background, the fully saturated colour of the hue is used. A hue of -120 is
  // brought to 240 and gives RGB(0, 0, 255); 359.7 rounds to 360, which the second modulo turns
  // into 0. p.hue itself keeps the value as written.
  if (!backgroundGiven) {
    double hue = std::fmod(double(p.hue), 360.0);
    if (hue < 0) hue += 360.0;
    QColor c = QColor::fromHsv(int(std::lround(hue)) % 360, 255, 255);
    p.background = RGB(c.red(), c.green(), c.blue());
  }
  return p;
}

STDMETHODIMP CChromaKeyProfiles::put_Profile(BSTR profile) {
  // A text that does not parse also discards the profile set before, after which
  // get_BackgroundColor returns E_UNEXPECTED.
  m_profile = ParseKeyProfile(profile ? std::u16string(profile, SysStringLen(profile)) : std::u16string());
  return m_profile ? S_OK : E_INVALIDARG;
}

STDMETHODIMP CChromaKeyProfiles::get_BackgroundColor(COLORREF* color) {
  if (!color) return E_POINTER;
  if (!m_profile) return E_UNEXPECTED;
  *color = m_profile->background;
  return S_OK;
}

}  // namespace yvoImage
