#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QTextDocument;

// A chat browser's text as a reader sees it, each picture given back as its emoticon code (one
// that is no emoticon as "<not an emoticon: name>"); pictures, when given, gets their number.
// For the message view's tests and the chat peer program alike.
QString gTestShownChatText(const QTextDocument *document, int *pictures = nullptr);

// The links of a chat browser's text in order; positions, when given, gets where each starts.
QStringList gTestShownAnchors(const QTextDocument *document, QList<int> *positions = nullptr);
