#include "TestPaths.h"

QString gTestSourceDir()
{
    return QStringLiteral(VEK_SOURCE_DIR);
}

QString gTestSharedDir()
{
    return QStringLiteral(VEK_SHARED_DIR);
}
