#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QString>
#include <QVariant>

// Why a reply body could not be read as JSON, and where.
struct JsonParseError
{
    QString message;
    int offset = -1;
    bool isError() const { return offset >= 0; }
};

// Parses a JSON text into QVariant maps, lists, texts, bools, doubles and, for every
// integral number, qlonglong (so ids never turn into "1e+15"). Invalid input gives an
// invalid QVariant and fills the error when given.
QVariant gAppJsonParse(const QByteArray &text, JsonParseError *error = nullptr);
// The parsed document itself, for readers that take only part of a large reply (a null
// document when invalid, with the error filled in as gAppJsonParse does).
QJsonDocument gAppJsonDocument(const QByteArray &text, JsonParseError *error = nullptr);
// A document as gAppJsonParse returns it: the object or array as QVariant maps and lists.
QVariant gAppJsonVariant(const QJsonDocument &document);

// Writes a QVariant (maps, hashes, lists, string lists, texts, numbers, bools, null) as
// compact JSON. Integral values keep every digit.
QByteArray gAppJsonSerialize(const QVariant &value);

// JSON string literal of a text, with quotes and escapes.
QByteArray gAppJsonQuote(const QString &text);
// The bytes gAppJsonQuote(text) gives, counted without building it.
qint64 gAppJsonQuotedSize(const QString &text);
