#pragma once

#include <QString>

// Registers the frame's compiled-in pictures and the style sheet; later calls do nothing.
void gAppInitFrameResources();

// The windows ask for "微软雅黑" (and a few for "宋体" or "新宋体"); fontconfig would map those
// names to a font without CJK glyphs, so all are substituted by one CJK font, which is also the
// application's default font at 9 points, the size the windows' geometry is laid out for.
void gAppInstallFonts();

// The application style sheet ":/styles/base/style.qss"; empty when it cannot be read.
QString gAppBaseStyleSheet();
