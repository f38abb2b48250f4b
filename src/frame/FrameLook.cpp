#include "FrameLook.h"

#include <QApplication>
#include <QFile>
#include <QFont>

void gAppInitFrameResources()
{
    // The pictures are compiled into this static library; naming the initialiser keeps the
    // linker from dropping them.
    static const bool done = [] {
        Q_INIT_RESOURCE(frame);
        return true;
    }();
    Q_UNUSED(done)
}

void gAppInstallFonts()
{
    const QString cjkFont = QStringLiteral("WenQuanYi Micro Hei");
    QFont::insertSubstitution(QStringLiteral("微软雅黑"), cjkFont);
    QFont::insertSubstitution(QStringLiteral("宋体"), cjkFont);
    QFont::insertSubstitution(QStringLiteral("新宋体"), cjkFont);
    // The screenshot tool's text box names the font in its style sheet.
    QFont::insertSubstitution(QStringLiteral("Microsoft YaHei"), cjkFont);
    QApplication::setFont(QFont(QStringLiteral("微软雅黑"), 9));
}

QString gAppBaseStyleSheet()
{
    gAppInitFrameResources();
    QFile file(QStringLiteral(":/styles/base/style.qss"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}
