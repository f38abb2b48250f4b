/*
 * Turns the server's record of an external link into what the user sees or passes on: plain text,
 * an anchor, clipboard and mail texts, a picture name, a tool tip. The functions share no state.
 * gAppIsWebAddress decides both whether an address becomes an anchor and whether a clicked link is
 * opened, so a change to it affects both.
 */
#include "OutChainText.h"

#include "FormatHelpers.h"
#include "RichTextHelpers.h"

#include <QDebug>
#include <QDesktopServices>
#include <QUrlQuery>

QString gAppDecodedLinkText(const QVariant &percentEncoded)
{
    return gAppPercentDecodeVariant(percentEncoded).toString();
}

bool gAppIsWebAddress(const QString &url)
{
    // Strict parsing makes a malformed address invalid instead of repairing it. "http:files" has
    // an accepted scheme but no host, so it fails as well.
    const QUrl parsed(url, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    return parsed.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !parsed.host().isEmpty();
}

QString gAppLinkTarget(const QVariantMap &detail)
{
    return detail.value(QStringLiteral("chain_url")).toString() + QLatin1Char('/')
        + detail.value(QStringLiteral("chain_code")).toString();
}

// innerHtml goes in as it is, so callers escape it themselves. The two-argument arg() fills both
// markers in one pass: a "%2" within the address is not taken for a marker.
QString gAppLinkHtml(const QVariantMap &detail, const QString &innerHtml)
{
    if (!gAppIsWebAddress(detail.value(QStringLiteral("chain_url")).toString()))
        return innerHtml;
    // toHtmlEscaped also escapes both quote characters, so the address stays one attribute.
    return QStringLiteral("<a href=\"%1\">%2</a>").arg(gAppLinkTarget(detail).toHtmlEscaped(), innerHtml);
}

QString gAppLinkCopyText(const QString &title, const QString &url, const QString &code)
{
    return QStringLiteral("我已经通过书匣给您分享了%1,下面是文件链接：%2  提取码：%3").arg(title, url, code);
}

QUrl gAppLinkMailUrl(const QString &title, const QString &url, const QString &code)
{
    const QString subject = QStringLiteral("我已经通过书匣给您分享了\"%1\"").arg(title);
    const QString body = QStringLiteral("您好，我已经通过书匣给您分享了%1,下面是文件链接：%2  提取码：%3").arg(title, url, code);
    // Each value fully encoded: "&", "#", "?", "=" and "+" of a title stay inside its value.
    const QByteArray query = "subject=" + QUrl::toPercentEncoding(subject) + "&body=" + QUrl::toPercentEncoding(body);
    QUrl mail(QStringLiteral("mailto:"));
    mail.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return mail;
}

QString gAppSafeQrFileName(const QString &title)
{
    QString name;
    name.reserve(title.size());
    for (const QChar c : title) {
        const bool unsafe = c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7f;
        name += unsafe ? QLatin1Char('_') : c;
    }
    // Separators are already replaced here: "../a" has become ".._a" and now turns into "___a". A
    // single leading dot, as in ".a", is left to the next step.
    name.replace(QLatin1String(".."), QLatin1String("__"));
    if (name.startsWith(QLatin1Char('.')))
        name[0] = QLatin1Char('_');
    return name.isEmpty() ? QStringLiteral("二维码") : name;
}

QString gAppNoteToolTipText(const QString &note)
{
    if (note.isEmpty())
        return QStringLiteral("无");
    QStringList lines;
    // mid() stops at the end of the text: 120 characters give lines of 50, 50 and 20.
    for (int at = 0; at < note.size(); at += 50)
        lines << note.mid(at, 50);
    return lines.join(QLatin1Char('\n'));
}

void gAppOpenWebLink(const QString &link)
{
    if (!gAppIsWebAddress(link)) {
        qWarning() << "external link: not a web address, not opened:" << link;
        return;
    }
    QDesktopServices::openUrl(QUrl(link));
}
