#include "ChatViewLook.h"

#include <QtGlobal>

void gAppInitChatViewPictures()
{
    // The pictures are compiled into this static library; naming the initialiser keeps the
    // linker from dropping them.
    static const bool done = [] {
        Q_INIT_RESOURCE(chatview);
        return true;
    }();
    Q_UNUSED(done)
}

QString gAppChatProgressStyleSheet(bool failed)
{
    return QStringLiteral("#IMProgressBar{background-color: rgb(185, 209, 195);border:0px;min-height: 1px; "
                          "max-height: 1px;} ")
        + QString(8, QLatin1Char('\t'))
        + QStringLiteral("#IMProgressBar::chunk { border-image: url(:/images/sync/%1);}")
              .arg(failed ? QStringLiteral("progress_chunk_fail.png") : QStringLiteral("progress_chunk_secc.png"));
}
