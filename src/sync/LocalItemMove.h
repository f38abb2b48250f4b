#pragma once

#include <QString>

#include <functional>

// Carries out locally a rename or move that the server reported: moves the item from
// source (where the snapshot records it) to destination, but only the very object the
// snapshot recorded for rid (same file id). When the item is not at source, alternative
// (where the current walk saw it renamed or moved locally, or destination) is tried.
//
// An occupied destination is never overwritten: a folder moved onto a folder is merged
// into it (entries whose names collide keep both, the newcomer under a free name "name(n)")
// and the destination folder's id is written to fileIdOut; any other occupant is first
// moved aside to a free name, keeping its snapshot row or becoming unsynced.
//
// True when the item was moved, or there was nothing this call should move (the item is
// already in place, or source holds another object); false when a move failed, or the
// local services of the login are gone. Paths are local full paths.
bool gAppMoveLocalItem(const QString &source, const QString &alternative, const QString &destination,
                       const QString &rid, QString &fileIdOut);

// The first "name(n).ext" (n from 1) next to path that names no existing item, nor one that
// alsoTaken (given the candidate's path) says is taken; a name without an extension (or only a
// leading dot) gets "name(n)".
// Whether path (a local full path) holds the very object of that file id.
bool gAppHoldsLocalItem(const QString &path, const QString &fileId);

QString gAppFreeLocalName(const QString &path, const std::function<bool(const QString &)> &alsoTaken = {});
