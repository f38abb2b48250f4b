/*
 * Hands tests the paths that the build compiled in as macros; the chat peer's is optional, and a
 * null string stands for it where its macro is undefined.
 */
#include "TestPaths.h"

QString gTestSourceDir()
{
    return QStringLiteral(VEK_SOURCE_DIR);
}

QString gTestDataFile(const QString &name)
{
    return gTestSourceDir() + QStringLiteral("/tests/data/") + name;
}

QString gTestDevServerBinary()
{
    return QStringLiteral(VEK_DEVSERVER_BINARY);
}

QString gTestMosquittoBinary()
{
    return QStringLiteral(VEK_MOSQUITTO_BINARY);
}

QString gTestClientBinary()
{
    return QStringLiteral(VEK_CLIENT_BINARY);
}

QString gTestChatPeerBinary()
{
#ifdef VEK_CHAT_PEER_BINARY
    return QStringLiteral(VEK_CHAT_PEER_BINARY);
#else
    return QString();
#endif
}
