#pragma once

#include <QString>

// Names and texts from the server are plain text. These put them into rich-text labels and
// tool tips so that they neither run as markup nor show escapes such as "&lt;".

// For a rich-text label: the text with "<", ">", "&" and quotes escaped.
QString gAppEscapedRichText(const QString &plainText);

// For a tool tip: the text as a rich-text paragraph, so the tool tip is always rendered as
// rich text and the escapes it contains show as the characters they stand for.
QString gAppToolTipFromPlainText(const QString &plainText);
