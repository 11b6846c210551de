// Grabs the X screen once the program's main window shows on it: waits for the window to
// cover a good part of the empty (black) screen, then saves the screen as a PNG.
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QThread>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  QGuiApplication app(argc, argv);
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return 3;
  const QRgb empty = qRgb(0, 0, 0);
  for (int attempt = 0; attempt < 300; ++attempt) {
    const QImage image = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    qint64 matching = 0;
    for (int y = 0; y < image.height(); y += 4)
      for (int x = 0; x < image.width(); x += 4)
        if (image.pixel(x, y) != empty) ++matching;
    const qint64 samples = qint64(image.width() / 4) * (image.height() / 4);
    if (samples && matching * 10 > samples * 3)
      return image.save(QString::fromLocal8Bit(argv[1]), "PNG") ? 0 : 4;
    QThread::msleep(100);
  }
  return 5;
}
