#pragma once

#include "RemoteChangeSet.h"

#include <QByteArray>

// Reads the body of a sync reply as it arrives, part by part, so that a reply listing tens of
// thousands of changes is never held whole: each entry of the change set ("sync_info"."change_set")
// is read into the change set as soon as it is complete and let go. What is left of the body
// is the rest: the body with each entry read replaced by a plain value spanning as many lines,
// to be read whole as any reply is. Only the structure is followed here (strings, brackets,
// commas, the keys of the two outer levels): whether the body is valid JSON is for the parser
// of the rest to say, and the rest reads exactly as the whole body would, errors and their
// lines included. An entry is taken only once it is valid JSON at its depth in the body; from
// the first entry that is not, the body is kept as it came.
class SyncReplyReader
{
public:
    void feed(const char *data, int size);
    // The body has ended: what of it is to be read whole.
    QByteArray takeRest();
    // Whether the entries taken are the change set the whole body holds: the only
    // "change_set" of the only "sync_info" (the parser keeps the last of equal keys), every
    // entry of it taken.
    bool changeSetIsRead() const;
    RemoteChangeSet takeChanges();
    // The bytes of the body held as text so far: the rest, and the entry or key being read.
    qint64 bytesHeld() const { return qint64(_rest.size()) + _entry.size() + _keyText.size(); }

private:
    enum class ChangeSet { NotFound, Inside, Done };

    // Each returns the position after what it read of data.
    int readOutside(const char *data, int at, int size);
    int readEntry(const char *data, int at, int size);
    void structure(char c);
    void keyRead(QByteArray key);
    void entryEnded();

    QByteArray _rest;
    // Outside entries: the depth (1 = inside the top-level value) and, for the two outer
    // levels, whether each is an object, awaits a key, and its current key.
    int _depth = 0;
    bool _isObject[3] = {};
    bool _expectsKey[3] = {};
    QByteArray _key[3];
    bool _inString = false;
    bool _escaped = false;
    bool _readingKey = false;
    QByteArray _keyText;

    ChangeSet _changeSet = ChangeSet::NotFound;
    bool _expectsEntry = false;
    // Keys that make another value the one the parser keeps: a later "sync_info" at the top,
    // a later "change_set" in the object that holds the change set read.
    int _infoKeys = 0;
    int _infoKeyOfChangeSet = 0;
    bool _inObjectOfChangeSet = false;
    int _laterChangeSetKeys = 0;
    // An entry that did not read: the body is kept as it came from there on.
    bool _stopped = false;

    // The entry being read.
    bool _inEntry = false;
    QByteArray _entry;
    int _entryDepth = 0;
    bool _entryInString = false;
    bool _entryEscaped = false;

    RemoteChangeSet _changes;
};
