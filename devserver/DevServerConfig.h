#pragma once

#include <QString>
#include <QStringList>

// The command line of vek-devserver:
//   vek-devserver --data DIR [--port N] [--host ADDR] [--mqtt tcp://HOST:PORT]
//                 [--auth-window SECONDS] [--password-key TEXT] [--no-demo]
//                 [--max-file-size BYTES] [--max-body BYTES] [--max-admin-body BYTES]
struct DevServerConfig
{
    // The key of the password-change fields when --password-key is not given; the client's
    // built-in default must be the same text.
    static const char *const DefaultPasswordKey;
    // Uploads go in blocks of this size, each block in one request.
    static constexpr qint64 BlockSize = 2097152;
    static constexpr qint64 DefaultMaxFileSize = qint64(64) << 30;
    static constexpr qint64 DefaultMaxBody = BlockSize + 64 * 1024;
    static constexpr qint64 DefaultMaxAdminBody = qint64(64) << 20;

    QString dataDir;
    QString host = QStringLiteral("127.0.0.1");
    quint16 port = 8780;
    QString mqttUrl;
    int authWindowSeconds = 900;
    QString passwordKey = QString::fromLatin1(DefaultPasswordKey);
    bool seedDemo = true;
    // Uploads announced larger are refused before anything is stored.
    qint64 maxFileSize = DefaultMaxFileSize;
    // Request bodies above this are refused without being kept: one block and room beside it.
    qint64 maxBodyBytes = DefaultMaxBody;
    // The same for admin calls from loopback, whose test set-up sends whole files as JSON.
    qint64 maxAdminBodyBytes = DefaultMaxAdminBody;

    // False with a message (usage or the wrong option) when the arguments do not make a config.
    static bool fromArguments(const QStringList &arguments, DevServerConfig *config, QString *message);
};
