/*
 * Keeps the progress of a folder move in two files in the old folder's hidden folder. The journal
 * is a JSON object replaced whole at each save; the ids file is plain text that only grows, a line
 * for each pair. A caller sets the public fields and calls save() as the move goes on; after a
 * restart load() fills them again and carriedIds() works out the latest ids.
 */
#include "SyncFolderMoveJournal.h"

#include "AppPaths.h"
#include "DiskFlush.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace {

const QString kState = QStringLiteral("state");
const QString kStep = QStringLiteral("step");

QString stateName(SyncFolderMoveJournal::State state)
{
    return state == SyncFolderMoveJournal::State::Moved ? QStringLiteral("moved") : QStringLiteral("moving");
}

QString stepName(SyncFolderMoveJournal::Step step)
{
    // None is written as an empty text, which load() matches to neither name and so reads back as
    // None.
    switch (step) {
    case SyncFolderMoveJournal::Step::Copying:
        return QStringLiteral("copying");
    case SyncFolderMoveJournal::Step::Removing:
        return QStringLiteral("removing");
    case SyncFolderMoveJournal::Step::None:
        break;
    }
    return QString();
}

} // namespace

SyncFolderMoveJournal::SyncFolderMoveJournal(const QString &syncDir)
    : _path(pathIn(syncDir))
    , _idsPath(gAppHiddenDirOf(syncDir) + QLatin1Char('/') + carriedIdsFileName())
{
}

QString SyncFolderMoveJournal::carriedIdsFileName()
{
    return QStringLiteral("move-journal-ids");
}

QString SyncFolderMoveJournal::fileName()
{
    return QStringLiteral("move-journal");
}

QString SyncFolderMoveJournal::pathIn(const QString &syncDir)
{
    return gAppHiddenDirOf(syncDir) + QLatin1Char('/') + fileName();
}

bool SyncFolderMoveJournal::existsIn(const QString &syncDir)
{
    return QFile::exists(pathIn(syncDir));
}

bool SyncFolderMoveJournal::load()
{
    QFile file(_path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
    source = object.value(QStringLiteral("source")).toString();
    target = object.value(QStringLiteral("target")).toString();
    // A file that is not a JSON object ends here too, since its values read as empty. source and
    // target are overwritten by then; the other fields keep what they had.
    if (source.isEmpty() || target.isEmpty())
        return false;
    // Any text but "moved" counts as Moving, so a state that is missing or unknown is taken for an
    // unfinished move.
    state = object.value(kState).toString() == stateName(State::Moved) ? State::Moved : State::Moving;
    entries.clear();
    for (const QJsonValue &entry : object.value(QStringLiteral("entries")).toArray())
        entries << entry.toString();
    current = object.value(QStringLiteral("current")).toString();
    const QString stepText = object.value(kStep).toString();
    step = stepText == stepName(Step::Copying) ? Step::Copying
                                               : stepText == stepName(Step::Removing) ? Step::Removing : Step::None;
    back = object.value(QStringLiteral("back")).toBool();
    return true;
}

bool SyncFolderMoveJournal::save() const
{
    const QJsonObject object{{QStringLiteral("source"), source},
                             {QStringLiteral("target"), target},
                             {kState, stateName(state)},
                             {QStringLiteral("entries"), QJsonArray::fromStringList(entries)},
                             {QStringLiteral("current"), current},
                             {kStep, stepName(step)},
                             {QStringLiteral("back"), back}};
    // QSaveFile writes to a temporary file and puts it in place at commit(). When opening or
    // writing fails, commit() is not reached and the former journal stays.
    QSaveFile file(_path);
    return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(object).toJson()) >= 0 && file.commit();
}

bool SyncFolderMoveJournal::remove() const
{
    // The ids go first: if they cannot be removed, the journal stays and existsIn() still reports
    // the move. A file already gone counts as removed, so the call can be repeated after a
    // failure.
    return removeCarriedIds() && (!QFile::exists(_path) || QFile::remove(_path));
}

bool SyncFolderMoveJournal::addCarriedIds(const QVector<QPair<QString, QString>> &pairs) const
{
    if (pairs.isEmpty())
        return true;
    QByteArray lines;
    // The line end comes last and marks the line as complete; the space parts the two ids, so
    // neither may contain one.
    for (const auto &pair : pairs)
        lines += pair.first.toLatin1() + ' ' + pair.second.toLatin1() + '\n';
    QFile file(_idsPath);
    // Appending keeps the pairs of earlier copies. flush() only hands the bytes to the system,
    // hence the flush to disk below.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append) || file.write(lines) != lines.size() || !file.flush())
        return false;
    file.close();
    // Its name too, made by the first copy.
    return gAppFlushToDisk(_idsPath, true) && gAppFlushToDisk(QFileInfo(_idsPath).path());
}

QHash<QString, QString> SyncFolderMoveJournal::carriedIds() const
{
    QFile file(_idsPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Splitting an empty file still gives one empty part, so there is always a last one to remove.
    QList<QByteArray> lines = file.readAll().split('\n');
    // What follows the last line end is a line a kill cut short.
    lines.removeLast();
    QHash<QString, QString> idNow;
    for (const QByteArray &line : qAsConst(lines)) {
        const QList<QByteArray> ids = line.split(' ');
        // Lines that are not two parts are passed over, and so is an id that did not change, which
        // would lead to itself. For a former id listed twice, the later line wins.
        if (ids.size() == 2 && ids.at(0) != ids.at(1))
            idNow.insert(QString::fromLatin1(ids.at(0)), QString::fromLatin1(ids.at(1)));
    }
    // Copied on and copied back: the first id leads to the last copy's.
    for (auto it = idNow.begin(); it != idNow.end(); ++it) {
        // With the lines "5 8" and "8 9", 5 leads to 8 and then to 9, so both 5 and 8 end at 9.
        // The bound on the steps ends the walk when ids lead round in a circle.
        for (int step = 0; idNow.contains(it.value()) && step < idNow.size(); ++step)
            it.value() = idNow.value(it.value());
    }
    return idNow;
}

bool SyncFolderMoveJournal::removeCarriedIds() const
{
    return !QFile::exists(_idsPath) || QFile::remove(_idsPath);
}
