#pragma once

#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

// Texts of an external link, shared by the create dialog and the link list. The server sends
// titles, notes and states percent-encoded; names and addresses reach rich-text labels only
// through these helpers, so none of them can inject markup or open a non-web address.

// The server's percent-encoded UTF-8 text as plain text.
QString gAppDecodedLinkText(const QVariant &percentEncoded);

// True for an http or https address with a host: only those become clickable links.
bool gAppIsWebAddress(const QString &url);

// The address that opens a link's files: "chain_url" + "/" + "chain_code".
QString gAppLinkTarget(const QVariantMap &detail);

// innerHtml wrapped in an anchor to gAppLinkTarget(detail), its href escaped for the attribute;
// innerHtml alone when the link's address is not a web address.
QString gAppLinkHtml(const QVariantMap &detail, const QString &innerHtml);

// The text put on the clipboard to hand a link and its code to someone.
QString gAppLinkCopyText(const QString &title, const QString &url, const QString &code);

// A "mailto:" address with subject and body; every value is encoded, so no character of the
// title can add a recipient or a field.
QUrl gAppLinkMailUrl(const QString &title, const QString &url, const QString &code);

// A file name (without extension) for a link's QR picture made from its title: separators,
// control characters, ".." and a leading dot are replaced, so it always names one file inside
// the chosen folder.
QString gAppSafeQrFileName(const QString &title);

// A note as a tool tip: lines of at most 50 characters; "无" for an empty note.
QString gAppNoteToolTipText(const QString &note);

// Opens an http(s) link with the desktop's default handler; anything else is refused with a log
// line. Meant for QLabel::linkActivated.
void gAppOpenWebLink(const QString &link);
