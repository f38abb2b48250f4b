#include "SyncFolderMoveJournal.h"

#include "AppPaths.h"

#include <QFile>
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
{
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
    if (source.isEmpty() || target.isEmpty())
        return false;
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
    QSaveFile file(_path);
    return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(object).toJson()) >= 0 && file.commit();
}

bool SyncFolderMoveJournal::remove() const
{
    return !QFile::exists(_path) || QFile::remove(_path);
}
