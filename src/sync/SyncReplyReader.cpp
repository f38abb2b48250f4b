/*
 * Splits the body of a reply into change set entries and the rest, one character at a time. feed()
 * hands each part to readOutside() or readEntry() in turn, and as a part may end anywhere, even
 * inside an escape, all progress is kept in members. For example,
 * {"sync_info":{"change_set":[{"a":1},{"b":2}]}} leaves the rest
 * {"sync_info":{"change_set":[0,0]}} and two entries. After the last part, takeRest() comes before
 * changeSetIsRead(), since it settles an entry left open.
 */
#include "SyncReplyReader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <utility>

namespace {

// The depth of the change set's entries in the body: the top-level object, "sync_info", the
// array. An entry is checked inside as many brackets, so that the parser's limit of depth
// applies to it as it does in the whole body.
const int kEntryDepth = 3;

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// A key as the parser reads it (escapes undone). One that does not read stays as it came: the
// body is not valid JSON then, which the parser of the rest finds.
QByteArray keyOf(const QByteArray &text)
{
    if (!text.contains('\\'))
        return text;
    QJsonParseError error;
    const QJsonArray read = QJsonDocument::fromJson("[\"" + text + "\"]", &error).array();
    if (error.error != QJsonParseError::NoError || read.size() != 1)
        return text;
    return read.at(0).toString().toUtf8();
}

} // namespace

void SyncReplyReader::feed(const char *data, int size)
{
    int at = 0;
    // Either reader may return without using the character at its position, when that character
    // belongs to the other; the switch of _inEntry keeps the loop moving.
    while (at < size)
        at = _inEntry ? readEntry(data, at, size) : readOutside(data, at, size);
}

int SyncReplyReader::readOutside(const char *data, int at, int size)
{
    const int begin = at;
    for (; at < size; ++at) {
        const char c = data[at];
        if (_inString) {
            if (_escaped) {
                _escaped = false;
            } else if (c == '\\') {
                _escaped = true;
            } else if (c == '"') {
                _inString = false;
                if (_readingKey) {
                    _readingKey = false;
                    keyRead(std::exchange(_keyText, {}));
                }
                continue;
            }
            // Backslashes are kept as well, so that keyOf() can undo the escapes.
            if (_readingKey)
                _keyText.append(c);
            continue;
        }
        // The first character of a value starts an entry. A space, or the bracket that closes an
        // empty array, stays outside and goes to the rest.
        if (_expectsEntry && !_stopped && !isSpace(c) && c != ']' && c != '}' && c != ',') {
            _rest.append(data + begin, at - begin);
            _expectsEntry = false;
            _inEntry = true;
            _entry = QByteArray(kEntryDepth, '[');
            _entryDepth = 0;
            _entryInString = false;
            _entryEscaped = false;
            return at;
        }
        structure(c);
    }
    _rest.append(data + begin, at - begin);
    return at;
}

void SyncReplyReader::structure(char c)
{
    // Only levels 1 and 2 have a place in the arrays. The lower bound also matters for a broken
    // body with too many closing brackets, which takes the depth below 1.
    const bool outer = _depth >= 1 && _depth <= 2;
    switch (c) {
    case '"':
        _inString = true;
        if (outer && _isObject[_depth] && _expectsKey[_depth]) {
            _readingKey = true;
            _keyText.clear();
        }
        break;
    case '{':
    case '[':
        ++_depth;
        if (_depth >= 1 && _depth <= 2) {
            _isObject[_depth] = c == '{';
            _expectsKey[_depth] = c == '{';
            _key[_depth].clear();
        } else if (_depth == kEntryDepth && c == '[' && _changeSet == ChangeSet::NotFound && _isObject[1]
                   && _isObject[2] && _key[1] == "sync_info" && _key[2] == "change_set") {
            _changeSet = ChangeSet::Inside;
            _expectsEntry = true;
            // Notes which "sync_info" this is, counted from 1, for changeSetIsRead() to compare
            // with the final count.
            _infoKeyOfChangeSet = _infoKeys;
            _inObjectOfChangeSet = true;
        }
        break;
    case '}':
    case ']':
        if (_depth == kEntryDepth && _changeSet == ChangeSet::Inside) {
            _changeSet = ChangeSet::Done;
            _expectsEntry = false;
        } else if (_depth == 2) {
            // The object at level 2 ends, so a "change_set" in a later object is not counted as a
            // repeat of this one.
            _inObjectOfChangeSet = false;
        }
        --_depth;
        break;
    case ',':
        if (outer && _isObject[_depth])
            _expectsKey[_depth] = true;
        else if (_depth == kEntryDepth && _changeSet == ChangeSet::Inside)
            _expectsEntry = true;
        break;
    default:
        break;
    }
}

void SyncReplyReader::keyRead(QByteArray text)
{
    const QByteArray key = keyOf(text);
    // The next string at this level is a value, until a comma asks for a key again.
    _expectsKey[_depth] = false;
    if (_depth == 1 && key == "sync_info")
        ++_infoKeys;
    else if (_depth == 2 && key == "change_set" && _inObjectOfChangeSet && _changeSet == ChangeSet::Done)
        ++_laterChangeSetKeys;
    _key[_depth] = key;
}

int SyncReplyReader::readEntry(const char *data, int at, int size)
{
    const int begin = at;
    for (; at < size; ++at) {
        const char c = data[at];
        if (_entryInString) {
            if (_entryEscaped)
                _entryEscaped = false;
            else if (c == '\\')
                _entryEscaped = true;
            else if (c == '"')
                _entryInString = false;
            continue;
        }
        if (c == '"') {
            _entryInString = true;
        } else if (c == '{' || c == '[') {
            ++_entryDepth;
        } else if (c == '}' || c == ']' || c == ',') {
            // Only at depth 0 does a comma or closing bracket end the entry. In {"a":[1,2]}, the
            // inner comma is met at depth 2 and the last one at depth 0. The ending character is
            // left for readOutside(), which needs it to follow the array.
            if (_entryDepth == 0) {
                // What ends the entry belongs to the array around it.
                _entry.append(data + begin, at - begin);
                entryEnded();
                return at;
            }
            if (c != ',')
                --_entryDepth;
        }
    }
    _entry.append(data + begin, at - begin);
    return at;
}

void SyncReplyReader::entryEnded()
{
    _inEntry = false;
    _entry.append(QByteArray(kEntryDepth, ']'));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(_entry, &error);
    if (error.error != QJsonParseError::NoError) {
        // The text goes back to the rest without the added brackets, and no further entry is
        // taken, so the parser of the rest meets the same error.
        _stopped = true;
        _rest += _entry.mid(kEntryDepth, _entry.size() - 2 * kEntryDepth);
    } else {
        // Steps through the three added brackets to the entry. One that is valid JSON but not an
        // object arrives as an empty object.
        _changes.append(document.array().at(0).toArray().at(0).toArray().at(0).toObject());
        // A value of as many lines: an error after it is on the line it is in the body.
        _rest += '0';
        _rest.append(_entry.count('\n'), '\n');
    }
    _entry.clear();
}

QByteArray SyncReplyReader::takeRest()
{
    if (_inEntry) {
        // The body ended inside an entry.
        _inEntry = false;
        _stopped = true;
        // Only the opening brackets are cut off; the closing ones are added in entryEnded(), which
        // this entry never reached.
        _rest += _entry.mid(kEntryDepth);
        _entry.clear();
    }
    return std::exchange(_rest, {});
}

bool SyncReplyReader::changeSetIsRead() const
{
    // If the change set came in the first "sync_info" and a second followed, the counts are 2 and
    // 1 and the answer is no, as the parser keeps the second. A body that ended inside the array
    // never reaches Done.
    return _changeSet == ChangeSet::Done && !_stopped && _infoKeys == _infoKeyOfChangeSet && _laterChangeSetKeys == 0;
}

RemoteChangeSet SyncReplyReader::takeChanges()
{
    _changes.squeeze();
    return std::exchange(_changes, {});
}
