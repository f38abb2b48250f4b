/*
 * Draws QR codes with libqrencode and lays the application logo over a label that shows one.
 * generateQRCode() turns the library's module grid into a greyscale image; gAppAddQrLogo() works
 * on the label alone.
 */
#include "QRCode.h"

#include <QDebug>
#include <QImage>
#include <QLabel>
#include <QPixmap>

#include <qrencode.h>

#include <memory>

namespace {

constexpr int kModulePixels = 4;
constexpr int kQuietModules = 4;

struct QRcodeFree {
    void operator()(QRcode *code) const { QRcode_free(code); }
};

} // namespace

bool generateQRCode(const QString &text, QImage *image)
{
    const QByteArray bytes = text.toUtf8();
    // Version 0 lets the library pick the smallest symbol that holds the text.
    const std::unique_ptr<QRcode, QRcodeFree> code(QRcode_encodeString8bit(bytes.constData(), 0, QR_ECLEVEL_H));
    if (!code) {
        qWarning() << "QR code: cannot encode a text of" << bytes.size() << "bytes";
        return false;
    }
    // The quiet zone counts on both sides: a code 21 modules wide gives 21 + 8 = 29 modules, an
    // image of 116 px.
    const int modules = code->width + 2 * kQuietModules;
    QImage rendered(modules * kModulePixels, modules * kModulePixels, QImage::Format_Grayscale8);
    rendered.fill(255);
    for (int y = 0; y < code->width; ++y) {
        for (int x = 0; x < code->width; ++x) {
            // Only the lowest bit of a module's byte is its colour; the others are the library's
            // flags.
            if (!(code->data[y * code->width + x] & 1))
                continue;
            const int left = (x + kQuietModules) * kModulePixels;
            const int top = (y + kQuietModules) * kModulePixels;
            // Format_Grayscale8 has one byte per pixel, so four zero bytes in each of four rows
            // blacken one module.
            for (int row = top; row < top + kModulePixels; ++row)
                memset(rendered.scanLine(row) + left, 0, kModulePixels);
        }
    }
    *image = rendered;
    return true;
}

void gAppAddQrLogo(QLabel *code, int side, int logoSide)
{
    auto *logo = new QLabel(code);
    logo->setPixmap(QPixmap(QStringLiteral(":/images/about/app_logo.png"))
                        .scaled(logoSide, logoSide, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    // For side 200 and logoSide 40 the logo starts at 100 - 20 = 80 on both axes.
    logo->setGeometry(side / 2 - logoSide / 2, side / 2 - logoSide / 2, logoSide, logoSide);
    logo->show();
}
