/*
 * Draws each letter independently, so letters may repeat; bounded(26) yields 0 to 25.
 */
#include "ChainCode.h"

#include <QRandomGenerator>

QString generateChainCode()
{
    QString code;
    code.reserve(4);
    for (int i = 0; i < 4; ++i)
        code.append(QChar('a' + QRandomGenerator::system()->bounded(26)));
    return code;
}
