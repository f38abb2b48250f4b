/*
 * Turns a chat document back into plain text and lists its links, so that tests can compare
 * strings. Both functions walk the blocks in document order, and within each block its fragments;
 * the document must not be null.
 */
#include "ChatShownText.h"

#include "ExpressionMap.h"

#include <QMap>
#include <QStringList>
#include <QTextBlock>
#include <QTextDocument>

QString gTestShownChatText(const QTextDocument *document, int *pictures)
{
    QMap<QString, QString> codeOf;
    const ExpressionMap map = gAppExpressionMap();
    // The map is turned round here; when two codes share a picture, the one iterated last wins.
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        codeOf.insert(it.value(), it.key());
    QStringList blocks;
    int count = 0;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        QString text;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.charFormat().isImageFormat()) {
                QString name = fragment.charFormat().toImageFormat().name();
                // The colon stays: "qrc:/a.png" becomes ":/a.png".
                if (name.startsWith(QLatin1String("qrc:")))
                    name = name.mid(3);
                text += codeOf.value(name, QStringLiteral("<not an emoticon: %1>").arg(name));
                ++count;
                continue;
            }
            QString piece = fragment.text();
            piece.replace(QChar(0x00A0), QLatin1Char(' ')).replace(QChar(0x2028), QLatin1Char('\n'));
            text += piece;
        }
        blocks.append(text);
    }
    if (pictures)
        *pictures = count;
    return blocks.join(QLatin1Char('\n'));
}

QStringList gTestShownAnchors(const QTextDocument *document, QList<int> *positions)
{
    QStringList anchors;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().charFormat().isAnchor()) {
                anchors.append(it.fragment().charFormat().anchorHref());
                // The position counts from the start of the document, not of the block. A link
                // whose formatting changes midway gives one entry per fragment.
                if (positions)
                    positions->append(it.fragment().position());
            }
        }
    }
    return anchors;
}
