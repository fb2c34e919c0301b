#include "ui/ToolIcon.h"

#include <QImage>
#include <QPixmap>

namespace {

// The classic 16-colour palette; the picture uses colour indexes only.
enum Colour : uint8_t {
    Black, Maroon, Green, Olive, Navy, Purple, Teal, Silver,
    Grey, Red, Lime, Yellow, Blue, Fuchsia, Aqua, White
};

const QRgb kPalette[16] = {
    qRgb(0, 0, 0),     qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
    qRgb(0, 0, 128),   qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(192, 192, 192),
    qRgb(128, 128, 128), qRgb(255, 0, 0), qRgb(0, 255, 0),   qRgb(255, 255, 0),
    qRgb(0, 0, 255),   qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255),
};

void Fill(QImage& image, int left, int top, int width, int height, Colour colour) {
    for (int y = top; y < top + height; ++y)
        for (int x = left; x < left + width; ++x)
            image.setPixel(x, y, colour);
}

}  // namespace

QIcon ToolIcon() {
    QImage image(32, 32, QImage::Format_Indexed8);
    image.setColorTable(QList<QRgb>(std::begin(kPalette), std::end(kPalette)));
    image.fill(Navy);

    // A chip with its legs, seen from above.
    Fill(image, 6, 10, 20, 16, Black);
    Fill(image, 7, 11, 18, 14, Grey);
    for (int x = 8; x < 25; x += 3) {
        Fill(image, x, 7, 2, 3, Silver);
        Fill(image, x, 26, 2, 3, Silver);
    }
    Fill(image, 8, 12, 2, 2, White);  // pin-1 mark

    // A yellow arrow pointing into the chip: new firmware going in.
    Fill(image, 15, 1, 3, 9, Yellow);
    for (int row = 0; row < 4; ++row)
        Fill(image, 12 + row, 10 + row, 9 - 2 * row, 1, Yellow);
    Fill(image, 12, 19, 9, 2, Lime);
    Fill(image, 12, 22, 9, 1, Green);

    return QIcon(QPixmap::fromImage(image));
}
