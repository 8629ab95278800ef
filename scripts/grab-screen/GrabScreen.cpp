// Saves what an X display shows as a PNG, cropped to the windows on it (the root is black).
// Used by scripts/screenshot.sh on a private Xvfb display: GrabScreen OUT.png
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QScreen>
#include <algorithm>
#include <cstdio>

namespace {

// The smallest rectangle holding every pixel that is not pure black.
QRect Content(const QImage& image) {
    int left = image.width(), top = image.height(), right = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if ((line[x] & 0xFFFFFF) == 0) continue;
            left = std::min(left, x), right = std::max(right, x);
            top = std::min(top, y), bottom = std::max(bottom, y);
        }
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: GrabScreen OUT.png\n");
        return 2;
    }
    QGuiApplication application(argc, argv);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        std::fprintf(stderr, "GrabScreen: no screen\n");
        return 1;
    }
    const QImage image = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    const QRect content = Content(image);
    if (content.isEmpty()) {
        std::fprintf(stderr, "GrabScreen: the screen is empty\n");
        return 1;
    }
    if (!image.copy(content).save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "GrabScreen: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
