#pragma once

#include <QString>
#include <QVector>

// The order in which the renames and moves of one sync request reach the server. The server
// applies them one after another and leaves out one whose new place another item still
// holds: so an item goes after the moved item that holds its new place, and a cycle of them
// (two items swapped, a→b→c→a) is opened by moving its first item to a temporary name
// first and to its own new place last. A place is a folder's server id and a name, compared
// exactly as the server compares them.
class MoveOrder
{
public:
    struct Place
    {
        QString folderId;
        QString name;
    };
    struct Step
    {
        int move = -1; // the index add() gave
        bool toTemporaryName = false;
    };

    // The moves in the order they came; returns the index of this one.
    int add(const Place &from, const Place &to);
    // Every move once, and a temporary step before each cycle.
    QVector<Step> steps() const;
    // A name for an item while it makes room for another: unique, so that no user's item can
    // hold it (a file keeps its extension). The server takes the steps of one request in one
    // go, and the snapshot's rows of one change set in one pass: nobody sees it.
    static QString temporaryName(const QString &name, bool isDir);
    // Whether the name is one temporaryName gives: the engine's own, never a user's.
    static bool isTemporaryName(const QString &name);

private:
    struct Move
    {
        QString from;
        QString to;
    };
    static QString keyOf(const Place &place);

    QVector<Move> _moves;
};
