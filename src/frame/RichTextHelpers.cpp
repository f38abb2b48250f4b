#include "RichTextHelpers.h"

#include <QTextDocument>

QString gAppEscapedRichText(const QString &plainText)
{
    return plainText.toHtmlEscaped();
}

QString gAppToolTipFromPlainText(const QString &plainText)
{
    return Qt::convertFromPlainText(plainText, Qt::WhiteSpaceNormal);
}
