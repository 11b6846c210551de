// How the rows of a composite are captioned, and the holder that keeps those settings as named
// values on a featured element's engine image, so that they travel with the design.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>

#include "com/comptr.h"
#include "imaging/yvoimage.h"

// The row-name settings, in their stored order.
struct RowNameSettings {
  bool on = true;
  int naming = 0;  // caption style
  int order = 0;   // 1: rows counted from the front
  bool backNameOn = false;
  QString backName;
  bool frontNameOn = false;
  QString frontName;
  bool override1On = false;
  QString override1Single;
  bool override3On = false;
  QString override3Middle;
  QString replaceRow;
  QString prepend;
  QString append;
  QString delimiter;

  friend bool operator==(const RowNameSettings&, const RowNameSettings&) = default;
};

class RowNames {
 public:
  RowNames() = default;
  explicit RowNames(const RowNameSettings& rows) : m_rows(rows) {}
  virtual ~RowNames() = default;

  virtual RowNameSettings GetRows();
  virtual void SetRows(const RowNameSettings& rows);

  // The captions of count rows, back row first; none when captions are off.
  QStringList GetCaptions(int count);
  // The caption of the row with the 0-based number in the settings' style.
  QString Caption(int index);
  QString Decorate(const QString& text);

 private:
  RowNameSettings m_rows;
};

// The settings of one featured element, kept as its engine image's named values: flags and the
// two numbers as 16-bit integers, texts as strings. Reads are cached for the holder's life.
class ImageRowNames : public RowNames {
 public:
  explicit ImageRowNames(yvoImage::IImage* image) : m_image(image) {}
  ~ImageRowNames() override;

  // Reads the settings once; later changes other code makes on the element are not seen.
  RowNameSettings GetRows() override;
  // Writes every value to the element, and into the cached copy when there is one.
  void SetRows(const RowNameSettings& rows) override;

  RowNameSettings ReadSettings();
  void WriteSettings(const RowNameSettings& rows);

 private:
  CComPtr<yvoImage::IImage> m_image;
  std::unique_ptr<RowNameSettings> m_cached;
};
