#pragma once

#include <QDBusContext>
#include <QObject>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class DyingChildProcess;

// A private session bus for the life of the object, with (when it owns the name) a file
// manager on it that records what it was asked to show; without the name, the bus has no
// file manager at all. start() points DBUS_SESSION_BUS_ADDRESS at the private bus: call it
// before anything in the process uses the session bus (Qt binds to the address once), i.e.
// first in initTestCase. The recorder answers from this thread's event loop, so callers must
// not block on it.
class StandInFileManager : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    explicit StandInFileManager(bool ownsName = true);
    ~StandInFileManager() override;

    bool start(QString *error);
    // The URI lists of each ShowItems call, in order.
    QList<QStringList> shownItems() const;
    void clear();
    // Takes or gives up the file manager's name on the bus (a bus without a file manager).
    bool setOwnsName(bool owns);
    // Answers ShowItems with an error (a file manager that cannot show the item), still recording it.
    void setFailing(bool failing);

public slots:
    // The file manager's method, as the bus delivers it.
    Q_SCRIPTABLE void ShowItems(const QStringList &uris, const QString &startupId);

private:
    bool _ownsName;
    QTemporaryDir _dir;
    std::unique_ptr<DyingChildProcess> _bus;
    QString _connectionName;
    bool _failing = false;
    QList<QStringList> _shown;
};
