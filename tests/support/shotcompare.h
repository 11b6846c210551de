// A picture a test took against the one kept for it, pixel for pixel.
//
// To make the kept pictures again after an intended change of the painting, run the test with
// VELMORA_WRITE_SHOTS=1: it writes them instead of comparing; look at every one before committing it.
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <QString>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace velmora::test {

// Expects the picture file taken to show what the kept one does, each channel within the tolerance.
inline void ExpectShotAsKept(const std::filesystem::path& taken, const std::filesystem::path& kept,
                             int tolerance = 0) {
  SCOPED_TRACE(taken.filename().string());
  const QImage shot = QImage(QString::fromStdString(taken.string())).convertToFormat(QImage::Format_RGB32);
  ASSERT_FALSE(shot.isNull()) << "no picture taken";
  if (std::getenv("VELMORA_WRITE_SHOTS")) {
    std::filesystem::create_directories(kept.parent_path());
    ASSERT_TRUE(shot.save(QString::fromStdString(kept.string())));
    return;
  }
  QImage expected(QString::fromStdString(kept.string()));
  ASSERT_FALSE(expected.isNull()) << kept;
  expected = expected.convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(shot.size(), expected.size());
  int differing = 0;
  int firstX = -1, firstY = -1;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) {
      const QRgb a = shot.pixel(x, y), b = expected.pixel(x, y);
      if (std::abs(qRed(a) - qRed(b)) > tolerance || std::abs(qGreen(a) - qGreen(b)) > tolerance ||
          std::abs(qBlue(a) - qBlue(b)) > tolerance) {
        if (!differing++) firstX = x, firstY = y;
      }
    }
  EXPECT_EQ(differing, 0) << taken << " differs from " << kept << ", first at (" << firstX << ", " << firstY
                          << ")";
}

}  // namespace velmora::test
