#pragma once

#include <QObject>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class DyingChildProcess;
class StandInFileManagerService;

// A private session bus for the life of the object, with (when it owns the name) a file
// manager on it that records what it was asked to show. start() points
// DBUS_SESSION_BUS_ADDRESS at the private bus: call it before anything in the process uses
// the session bus (Qt binds to the address once), i.e. first in initTestCase.
class StandInFileManager : public QObject
{
    Q_OBJECT
public:
    explicit StandInFileManager(bool ownsName = true);
    ~StandInFileManager() override;

    bool start(QString *error);
    // The URI lists of each ShowItems call, in order.
    QList<QStringList> shownItems() const;
    void clear();

private:
    bool _ownsName;
    QTemporaryDir _dir;
    std::unique_ptr<DyingChildProcess> _bus;
    std::unique_ptr<StandInFileManagerService> _service;
    QString _connectionName;
};
