#include "SyncReplyHandler.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <utility>

namespace {

const QString kChangeSet = QStringLiteral("change_set");

// [begin, end) of a part of the body.
struct Span
{
    int begin = -1;
    int end = -1;
};

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// From the opening quote at i to its closing quote; -1 when the text ends first.
int closingQuote(const QByteArray &text, int i)
{
    for (++i; i < text.size(); ++i) {
        if (text.at(i) == '\\')
            ++i;
        else if (text.at(i) == '"')
            return i;
    }
    return -1;
}

// Deeper than this the body is left to the parser whole: a real reply is a few levels deep,
// and the parser's own limit counts from the top of the whole body, not of an entry.
const int kMaxScannedDepth = 64;

// The array that is the value of "change_set" in the top-level "sync_info" object, brackets
// included. Only the structure is followed (strings, brackets, commas): whether the body is
// valid JSON is for the parsers to say. False when the two outer levels could read otherwise
// as a whole (a repeated or escaped key there: the parser keeps the last of equal keys) or
// when there is not exactly one such array.
bool findChangeSet(const QByteArray &text, Span &span)
{
    struct Level
    {
        bool object = false;
        bool expectsKey = false;
        QByteArray key; // the current key, kept for the two outer levels only
    };
    QVector<Level> levels;
    int infoKeys = 0;
    int changeSetKeys = 0;
    int arrays = 0;
    for (int i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        switch (c) {
        case '"': {
            const int close = closingQuote(text, i);
            if (close < 0)
                return false;
            if (!levels.isEmpty() && levels.last().object && levels.last().expectsKey) {
                levels.last().expectsKey = false;
                if (levels.size() <= 2) {
                    const QByteArray key = text.mid(i + 1, close - i - 1);
                    if (key.contains('\\'))
                        return false;
                    if (levels.size() == 1 && key == "sync_info")
                        ++infoKeys;
                    else if (levels.size() == 2 && levels.at(0).key == "sync_info" && key == "change_set")
                        ++changeSetKeys;
                    levels.last().key = key;
                }
            }
            i = close;
            break;
        }
        case '{':
        case '[':
            if (levels.size() == kMaxScannedDepth)
                return false;
            if (c == '[' && levels.size() == 2 && levels.at(0).object && levels.at(0).key == "sync_info"
                && levels.at(1).object && levels.at(1).key == "change_set") {
                span.begin = i;
                ++arrays;
            }
            levels.append({c == '{', c == '{', {}});
            break;
        case '}':
        case ']':
            if (levels.isEmpty())
                return false;
            levels.removeLast();
            if (levels.size() == 2 && span.begin >= 0 && span.end < span.begin) {
                if (c != ']')
                    return false;
                span.end = i + 1;
            }
            break;
        case ',':
            if (!levels.isEmpty() && levels.last().object)
                levels.last().expectsKey = true;
            break;
        default:
            break;
        }
    }
    return infoKeys == 1 && changeSetKeys == 1 && arrays == 1 && span.end > span.begin;
}

// The entries of the array at span, each parsed on its own into changes; false when one is
// not valid JSON or the array's own commas are not.
bool readEntries(const QByteArray &text, const Span &span, RemoteChangeSet &changes)
{
    const int last = span.end - 1; // the closing bracket
    int begin = span.begin + 1;
    while (begin < last && isSpace(text.at(begin)))
        ++begin;
    if (begin == last)
        return true;
    for (;;) {
        // To the comma or bracket that ends the entry, outside strings and nested values.
        int depth = 0;
        int at = begin;
        for (; at < last; ++at) {
            const char c = text.at(at);
            if (c == '"') {
                at = closingQuote(text, at);
                if (at < 0 || at >= last)
                    return false;
            } else if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                --depth;
            } else if (c == ',' && depth == 0) {
                break;
            }
        }
        // A value alone is not a document: parsed as the one element of an array.
        QJsonParseError error;
        const QJsonArray entry = QJsonDocument::fromJson('[' + text.mid(begin, at - begin) + ']', &error).array();
        if (error.error != QJsonParseError::NoError || entry.size() != 1)
            return false;
        changes.append(entry.at(0).toObject());
        if (at == last)
            return true;
        begin = at + 1;
    }
}

} // namespace

HTTPErrorSP SyncReplyHandler::processResponse(const HTTPRequestSP &request, QNetworkReply *reply, const QVariant &data)
{
    const QByteArray text = data.toByteArray();
    _readInParts = false;
    Span span;
    RemoteChangeSet changes;
    if (!findChangeSet(text, span) || !readEntries(text, span, changes))
        return APPJSONResponseHandler::processResponse(request, reply, data);
    // The rest of the reply, with an empty change set in its place, is read as any reply is;
    // an error reply is read whole, as it always was.
    const QByteArray rest = text.left(span.begin) + "[]" + text.mid(span.end);
    if (APPJSONResponseHandler::processResponse(request, reply, rest))
        return APPJSONResponseHandler::processResponse(request, reply, data);
    changes.squeeze();
    _changes = std::move(changes);
    _readInParts = true;
    return HTTPErrorSP();
}

RemoteChangeSet SyncReplyHandler::takeChanges()
{
    return std::exchange(_changes, {});
}

void SyncReplyHandler::keepReply(const QJsonDocument &document)
{
    const QJsonObject info = document.object().value(QLatin1String("sync_info")).toObject();
    _syncInfo.clear();
    for (auto it = info.begin(); it != info.end(); ++it) {
        if (it.key() != kChangeSet)
            _syncInfo.insert(it.key(), it.value().toVariant());
    }
    _changes = RemoteChangeSet::fromJson(info.value(kChangeSet).toArray());
    setJson(QVariant());
}
