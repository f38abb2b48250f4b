#pragma once

#include <QString>
#include <QStringList>

// The command line of vek-devserver:
//   vek-devserver --data DIR [--port N] [--host ADDR] [--mqtt tcp://HOST:PORT]
//                 [--auth-window SECONDS] [--password-key TEXT] [--no-demo]
struct DevServerConfig
{
    // The key of the password-change fields when --password-key is not given; the client's
    // built-in default must be the same text.
    static const char *const DefaultPasswordKey;

    QString dataDir;
    QString host = QStringLiteral("127.0.0.1");
    quint16 port = 8780;
    QString mqttUrl;
    int authWindowSeconds = 900;
    QString passwordKey = QString::fromLatin1(DefaultPasswordKey);
    bool seedDemo = true;

    // False with a message (usage or the wrong option) when the arguments do not make a config.
    static bool fromArguments(const QStringList &arguments, DevServerConfig *config, QString *message);
};
