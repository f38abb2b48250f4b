#include "RichTextHelpers.h"

#include <QTextDocument>

QString gAppEscapedRichText(const QString &plainText)
{
    // toHtmlEscaped() leaves "'" as it is, which would end an attribute written in single
    // quotes, such as the href of a link built from a name.
    return plainText.toHtmlEscaped().replace(QLatin1Char('\''), QLatin1String("&#39;"));
}

QString gAppToolTipFromPlainText(const QString &plainText)
{
    return Qt::convertFromPlainText(plainText, Qt::WhiteSpaceNormal);
}
