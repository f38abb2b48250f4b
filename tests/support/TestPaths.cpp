#include "TestPaths.h"

QString gTestSourceDir()
{
    return QStringLiteral(VEK_SOURCE_DIR);
}

QString gTestSharedDir()
{
    return QStringLiteral(VEK_SHARED_DIR);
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
