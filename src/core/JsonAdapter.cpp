/*
 * Reads JSON through Qt's parser into QVariants and writes QVariants back with a writer of its
 * own. Parsing goes from bytes to a document and from there to maps or lists. Writing recurses
 * from writeValue through writeMap and writeList, all appending to one buffer, and keys and texts
 * go through gAppJsonQuote. gAppJsonQuotedSize repeats the escape rules of gAppJsonQuote, so a
 * change to one must be made in the other.
 */
#include "JsonAdapter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QVariantHash>
#include <QVariantList>
#include <QVariantMap>

#include <cmath>

QJsonDocument gAppJsonDocument(const QByteArray &text, JsonParseError *error)
{
    QJsonParseError parseError;
    QJsonDocument document = QJsonDocument::fromJson(text, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        if (error) {
            error->message = parseError.errorString();
            error->offset = parseError.offset;
        }
        return QJsonDocument();
    }
    // Clears what an earlier parse left in the caller's struct, since isError() looks at the
    // offset alone.
    if (error)
        *error = JsonParseError();
    return document;
}

QVariant gAppJsonVariant(const QJsonDocument &document)
{
    // Qt keeps integral numbers as qlonglong inside toVariant(); doubles stay doubles.
    if (document.isObject())
        return document.object().toVariantMap();
    if (document.isArray())
        return document.array().toVariantList();
    // A null document is neither object nor array, so a failed parse ends here as an invalid
    // QVariant.
    return QVariant();
}

QVariant gAppJsonParse(const QByteArray &text, JsonParseError *error)
{
    return gAppJsonVariant(gAppJsonDocument(text, error));
}

namespace {

// Declared ahead because maps and lists call it for their values while it calls them for nested
// ones.
void writeValue(QByteArray &out, const QVariant &value);

void writeMap(QByteArray &out, const QVariantMap &map)
{
    out += '{';
    bool first = true;
    // QVariantMap iterates in key order, so equal maps give equal text.
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (!first)
            out += ',';
        first = false;
        out += gAppJsonQuote(it.key());
        out += ':';
        writeValue(out, it.value());
    }
    out += '}';
}

void writeList(QByteArray &out, const QVariantList &list)
{
    out += '[';
    for (int i = 0; i < list.size(); ++i) {
        if (i)
            out += ',';
        writeValue(out, list.at(i));
    }
    out += ']';
}

void writeDouble(QByteArray &out, double number)
{
    // JSON has no notation for infinity or NaN.
    if (!std::isfinite(number)) {
        out += "null";
        return;
    }
    // Whole numbers below 2^53 are written as integers: 1e15 comes out as 1000000000000000, not
    // "1e+15". The bound also keeps the cast to qlonglong within range. Other values get 17
    // significant digits, enough to read back the same double.
    if (number == std::floor(number) && std::fabs(number) < 9007199254740992.0)
        out += QByteArray::number(static_cast<qlonglong>(number));
    else
        out += QByteArray::number(number, 'g', 17);
}

void writeValue(QByteArray &out, const QVariant &value)
{
    // The cast allows QMetaType ids as cases; QVariant::Type has no names for some of them, such
    // as Long and Float.
    switch (static_cast<int>(value.type())) {
    case QMetaType::UnknownType:
        out += "null";
        return;
    case QMetaType::Bool:
        out += value.toBool() ? "true" : "false";
        return;
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Long:
    case QMetaType::Short:
        out += QByteArray::number(value.toLongLong());
        return;
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::ULong:
    case QMetaType::UShort:
        out += QByteArray::number(value.toULongLong());
        return;
    case QMetaType::Double:
    case QMetaType::Float:
        writeDouble(out, value.toDouble());
        return;
    case QMetaType::QVariantMap:
        writeMap(out, value.toMap());
        return;
    // A hash has no dependable order; copying it into a map first makes its output sorted like
    // that of a map.
    case QMetaType::QVariantHash: {
        const QVariantHash hash = value.toHash();
        QVariantMap sorted;
        for (auto it = hash.cbegin(); it != hash.cend(); ++it)
            sorted.insert(it.key(), it.value());
        writeMap(out, sorted);
        return;
    }
    case QMetaType::QVariantList:
    // toList() makes a string list into text variants, which then pass through writeValue one by
    // one.
    case QMetaType::QStringList:
        writeList(out, value.toList());
        return;
    default:
        // A null QString still converts to text, so it is written as "" and not as null; null is
        // for null values of types without a text form.
        if (value.isNull() && !value.canConvert<QString>()) {
            out += "null";
            return;
        }
        out += gAppJsonQuote(value.toString());
    }
}

} // namespace

QByteArray gAppJsonSerialize(const QVariant &value)
{
    QByteArray out;
    writeValue(out, value);
    return out;
}

QByteArray gAppJsonQuote(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size() + 2);
    escaped += QLatin1Char('"');
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"': escaped += QLatin1String("\\\""); break;
        case '\\': escaped += QLatin1String("\\\\"); break;
        case '\b': escaped += QLatin1String("\\b"); break;
        case '\f': escaped += QLatin1String("\\f"); break;
        case '\n': escaped += QLatin1String("\\n"); break;
        case '\r': escaped += QLatin1String("\\r"); break;
        case '\t': escaped += QLatin1String("\\t"); break;
        default:
            if (c.unicode() < 0x20)
                escaped += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                escaped += c;
        }
    }
    escaped += QLatin1Char('"');
    return escaped.toUtf8();
}

// Adds up the UTF-8 length of each character or its escape. For "a", a line feed and "é" that is 2
// for the quotes + 1 + 2 + 2 = 7 bytes.
qint64 gAppJsonQuotedSize(const QString &text)
{
    qint64 size = 2;
    const int length = text.size();
    for (int i = 0; i < length; ++i) {
        const ushort c = text.at(i).unicode();
        if (c == '"' || c == '\\' || c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t')
            size += 2;
        else if (c < 0x20)
            size += 6;
        else if (c < 0x80)
            size += 1;
        else if (c < 0x800)
            size += 2;
        else if (QChar::isHighSurrogate(c) && i + 1 < length && text.at(i + 1).isLowSurrogate()) {
            // A surrogate pair is two QChars but one four-byte character in UTF-8, so its second
            // half is skipped and not counted again.
            size += 4;
            ++i;
        } else {
            size += 3; // a lone surrogate too: never more than a replacement character
        }
    }
    return size;
}
