/*
 * Turns the command line into a checked DevServerConfig. The options are declared first, then the
 * arguments are parsed and the values checked in turn, and the first failure ends the call with
 * its message. Values gather in a local config that is copied out after the last check, so a
 * refused command line leaves the caller's config untouched. A request for help takes the same way
 * out as an error: false, with the usage as the message.
 */
#include "DevServerConfig.h"

#include <QCommandLineParser>
#include <QUrl>

const char *const DevServerConfig::DefaultPasswordKey = "VekPasswordChangeKey";

namespace {

// Returns false in every case, so a check can set its message and leave in one statement. A null
// message just drops the text.
bool fail(QString *message, const QString &text)
{
    if (message)
        *message = text;
    return false;
}

// A positive number of bytes from an option that has a default.
bool readBytes(const QCommandLineParser &parser, const QCommandLineOption &option, qint64 *bytes)
{
    // Text that is not a whole number, such as "64K", or one too large for 64 bits clears ok. The
    // target is written even then, so callers must discard it on false.
    bool ok = false;
    *bytes = parser.value(option).toLongLong(&ok);
    return ok && *bytes > 0;
}

} // namespace

bool DevServerConfig::fromArguments(const QStringList &arguments, DevServerConfig *config, QString *message)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Stand-in server of the vek cloud-disk client."));
    parser.addHelpOption();
    const QCommandLineOption data(QStringLiteral("data"), QStringLiteral("Folder of the server's state."),
                                  QStringLiteral("DIR"));
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("HTTP port (default 8780)."),
                                  QStringLiteral("N"), QStringLiteral("8780"));
    const QCommandLineOption host(QStringLiteral("host"), QStringLiteral("Address to bind (default 127.0.0.1)."),
                                  QStringLiteral("ADDR"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption mqtt(QStringLiteral("mqtt"), QStringLiteral("MQTT broker for push messages."),
                                  QStringLiteral("tcp://HOST:PORT"));
    const QCommandLineOption window(QStringLiteral("auth-window"),
                                    QStringLiteral("Accepted difference of a request's Date (default 900)."),
                                    QStringLiteral("SECONDS"), QStringLiteral("900"));
    const QCommandLineOption key(QStringLiteral("password-key"),
                                 QStringLiteral("Key of the password-change fields."), QStringLiteral("TEXT"),
                                 QString::fromLatin1(DefaultPasswordKey));
    const QCommandLineOption noDemo(QStringLiteral("no-demo"), QStringLiteral("Do not seed the demo data."));
    const QCommandLineOption maxFileSize(QStringLiteral("max-file-size"),
                                         QStringLiteral("Largest upload accepted (default 64 GiB)."),
                                         QStringLiteral("BYTES"), QString::number(DefaultMaxFileSize));
    // The default travels as text, 2097152 + 65536 = 2162688, so an absent option is read and
    // checked like a given one.
    const QCommandLineOption maxBody(QStringLiteral("max-body"),
                                     QStringLiteral("Largest request body accepted (default one block and 64 KiB)."),
                                     QStringLiteral("BYTES"), QString::number(DefaultMaxBody));
    const QCommandLineOption maxAdminBody(QStringLiteral("max-admin-body"),
                                          QStringLiteral("Largest body of an admin call (default 64 MiB)."),
                                          QStringLiteral("BYTES"), QString::number(DefaultMaxAdminBody));
    parser.addOptions({data, port, host, mqtt, window, key, noDemo, maxFileSize, maxBody, maxAdminBody});
    // Unlike process(), parse() returns false on an unknown option instead of ending the program.
    // It skips the first argument as the program's name.
    if (!parser.parse(arguments))
        return fail(message, parser.errorText() + QLatin1Char('\n') + parser.helpText());
    // parse() only records the help option. Asked before --data, so that --help alone gives the
    // usage and not a complaint.
    if (parser.isSet(QStringLiteral("help")))
        return fail(message, parser.helpText());
    if (!parser.isSet(data) || parser.value(data).isEmpty())
        return fail(message, QStringLiteral("--data DIR is required\n") + parser.helpText());

    DevServerConfig result;
    result.dataDir = parser.value(data);
    bool ok = false;
    const int portNumber = parser.value(port).toInt(&ok);
    // Checked while still an int: cast to quint16 first, 65536 would wrap to 0 and 65537 would
    // pass as 1.
    if (!ok || portNumber <= 0 || portNumber > 65535)
        return fail(message, QStringLiteral("--port must be 1 to 65535"));
    result.port = quint16(portNumber);
    result.host = parser.value(host);
    if (parser.isSet(mqtt)) {
        const QUrl url(parser.value(mqtt));
        if (url.scheme() != QLatin1String("tcp") || url.host().isEmpty() || url.port() <= 0)
            return fail(message, QStringLiteral("--mqtt must look like tcp://127.0.0.1:1883"));
        result.mqttUrl = parser.value(mqtt);
    }
    result.authWindowSeconds = parser.value(window).toInt(&ok);
    if (!ok || result.authWindowSeconds < 0)
        return fail(message, QStringLiteral("--auth-window must be a number of seconds"));
    result.passwordKey = parser.value(key);
    // Only an explicitly empty value gets here, since an absent option yields the default key.
    if (result.passwordKey.isEmpty())
        return fail(message, QStringLiteral("--password-key must not be empty"));
    result.seedDemo = !parser.isSet(noDemo);
    if (!readBytes(parser, maxFileSize, &result.maxFileSize))
        return fail(message, QStringLiteral("--max-file-size must be a positive number of bytes"));
    if (!readBytes(parser, maxBody, &result.maxBodyBytes))
        return fail(message, QStringLiteral("--max-body must be a positive number of bytes"));
    if (!readBytes(parser, maxAdminBody, &result.maxAdminBodyBytes))
        return fail(message, QStringLiteral("--max-admin-body must be a positive number of bytes"));
    *config = result;
    return true;
}
