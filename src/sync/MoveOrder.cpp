#include "MoveOrder.h"

#include <QHash>
#include <QUuid>

int MoveOrder::add(const Place &from, const Place &to)
{
    _moves.append({keyOf(from), keyOf(to)});
    return _moves.size() - 1;
}

QString MoveOrder::keyOf(const Place &place)
{
    // A server id holds no "/", which no name holds either.
    return place.folderId + QLatin1Char('/') + place.name;
}

QVector<MoveOrder::Step> MoveOrder::steps() const
{
    QHash<QString, int> holderOf;
    for (int move = 0; move < _moves.size(); ++move)
        holderOf.insert(_moves.at(move).from, move);
    // The moved item that holds the new place of the move, if any (-1).
    const auto blockerOf = [&](int move) {
        const int holder = holderOf.value(_moves.at(move).to, -1);
        return holder == move ? -1 : holder;
    };

    enum State { Waiting, OnChain, Sent };
    QVector<State> states(_moves.size(), Waiting);
    QVector<Step> steps;
    steps.reserve(_moves.size());
    for (int first = 0; first < _moves.size(); ++first) {
        // The chain of moves each waiting for the next to free its place.
        QVector<int> chain;
        int next = first;
        while (next >= 0 && states.at(next) == Waiting) {
            states[next] = OnChain;
            chain << next;
            next = blockerOf(next);
        }
        // The chain closed on itself: the item it closed on makes room, under a temporary
        // name, for the one before it, and takes its own new place last.
        if (next >= 0 && states.at(next) == OnChain)
            steps << Step{next, true};
        for (int at = chain.size() - 1; at >= 0; --at) {
            steps << Step{chain.at(at), false};
            states[chain.at(at)] = Sent;
        }
    }
    return steps;
}

namespace {

const QString kTemporaryPrefix = QStringLiteral("~vek-move-");

} // namespace

QString MoveOrder::temporaryName(const QString &name, bool isDir)
{
    const QString unique = kTemporaryPrefix + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const int dot = isDir ? -1 : name.lastIndexOf(QLatin1Char('.'));
    return dot <= 0 ? unique : unique + name.mid(dot);
}

bool MoveOrder::isTemporaryName(const QString &name)
{
    return name.startsWith(kTemporaryPrefix);
}
