/*
 * Starts a private dbus-daemon, connects to it under a connection name of its own and exports an
 * object that records ShowItems calls. start() goes in a fixed order: configuration file, daemon,
 * address, connection, object, then the service name. The later methods find the connection again
 * by its name, so setOwnsName() needs a bus that start() has connected.
 */
#include "StandInFileManager.h"

#include "DyingChildProcess.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QFile>
#include <QStandardPaths>

namespace {

const QString kService = QStringLiteral("org.freedesktop.FileManager1");
const QString kPath = QStringLiteral("/org/freedesktop/FileManager1");

// A session bus on a socket in the folder that lets every client own and call anything.
QByteArray busConfig(const QString &dir)
{
    // The folder path goes into XML, so characters such as "&" and "<" are escaped.
    return QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                          " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                          "<busconfig><type>session</type><listen>unix:dir=%1</listen><auth>EXTERNAL</auth>"
                          "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                          "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
        .arg(dir.toHtmlEscaped())
        .toUtf8();
}

} // namespace

StandInFileManager::StandInFileManager(bool ownsName)
    : _ownsName(ownsName)
    , _connectionName(QStringLiteral("vek-standin-fm"))
{
}

StandInFileManager::~StandInFileManager()
{
    // The connection is closed first, while the daemon at its other end still runs; then the
    // daemon is killed and given up to 5 s to end.
    if (QDBusConnection(_connectionName).isConnected())
        QDBusConnection::disconnectFromBus(_connectionName);
    if (_bus) {
        _bus->kill();
        _bus->waitForFinished(5000);
    }
}

// Returns false at the first step that fails, with the reason in error when one is given. What was
// started by then is left for the destructor to take down.
bool StandInFileManager::start(QString *error)
{
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (!_dir.isValid())
        return fail(QStringLiteral("no temporary folder for the bus"));
    QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty())
        daemon = QStringLiteral("/usr/bin/dbus-daemon");
    const QString configPath = _dir.filePath(QStringLiteral("bus.conf"));
    QFile config(configPath);
    if (!config.open(QIODevice::WriteOnly) || config.write(busConfig(_dir.path())) < 0)
        return fail(QStringLiteral("cannot write %1").arg(configPath));
    // Closing flushes the configuration to disk, which has to happen before the daemon reads it.
    config.close();

    _bus = std::make_unique<DyingChildProcess>();
    _bus->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Without a fork the daemon stays the child process held in _bus, so killing that ends the
    // bus. Its address goes to descriptor 1, the standard output read below.
    _bus->start(daemon, {QStringLiteral("--config-file=") + configPath, QStringLiteral("--nofork"),
                         QStringLiteral("--print-address=1")});
    if (!_bus->waitForStarted(10000))
        return fail(QStringLiteral("%1 did not start (install dbus-daemon): %2").arg(daemon, _bus->errorString()));
    QByteArray address;
    // The address may arrive in pieces, so reading goes on until a whole line is there.
    while (!address.contains('\n')) {
        if (!_bus->waitForReadyRead(10000))
            return fail(QStringLiteral("the private bus printed no address"));
        address += _bus->readAllStandardOutput();
    }
    address = address.left(address.indexOf('\n')).trimmed();
    // From here on, code in this process that first opens the session bus, and children that
    // inherit the environment, reach the private bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);

    QDBusConnection connection = QDBusConnection::connectToBus(QString::fromUtf8(address), _connectionName);
    if (!connection.isConnected())
        return fail(QStringLiteral("cannot connect to the private bus: %1").arg(connection.lastError().message()));
    // Only scriptable slots are exported, which is what makes ShowItems callable. The object is
    // registered before the name is taken, so whoever finds the name finds the object too.
    if (!connection.registerObject(kPath, this, QDBusConnection::ExportScriptableSlots))
        return fail(QStringLiteral("cannot export the file manager object"));
    if (!setOwnsName(_ownsName))
        return fail(QStringLiteral("cannot own %1: %2").arg(kService, connection.lastError().message()));
    return true;
}

// Asks the bus who holds the name instead of relying on the flag, and does nothing when the wanted
// state is already there; start() can therefore pass false without giving up a name it never had.
bool StandInFileManager::setOwnsName(bool owns)
{
    _ownsName = owns;
    QDBusConnection connection(_connectionName);
    const bool owned = connection.interface()->isServiceRegistered(kService);
    if (owns == owned)
        return true;
    return owns ? connection.registerService(kService) : connection.unregisterService(kService);
}

void StandInFileManager::setFailing(bool failing)
{
    _failing = failing;
}

QList<QStringList> StandInFileManager::shownItems() const
{
    return _shown;
}

void StandInFileManager::clear()
{
    _shown.clear();
}

// The URIs are recorded before the failure is decided, so a refused call shows up in shownItems()
// as well. The error reply takes the place of the normal one.
void StandInFileManager::ShowItems(const QStringList &uris, const QString &)
{
    _shown << uris;
    if (_failing)
        sendErrorReply(QDBusError::Failed, QStringLiteral("cannot show the items"));
}
