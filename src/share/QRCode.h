#pragma once

#include <QString>

class QImage;
class QLabel;

// Renders text (UTF-8, 8-bit mode) as a QR code with the highest error correction, so a logo
// over its centre leaves it readable: 4 px per module, a quiet zone of four modules, black on
// white. Returns false (image untouched) when the text cannot be encoded, e.g. when too long.
bool generateQRCode(const QString &text, QImage *image);

// Lays the application logo, logoSide pixels square, over the centre of a label side pixels square
// that shows a QR code.
void gAppAddQrLogo(QLabel *code, int side, int logoSide);
