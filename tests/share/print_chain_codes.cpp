// Prints eight chain codes on one line, so a test can compare what two processes draw.
#include "ChainCode.h"

#include <QStringList>
#include <QTextStream>

int main()
{
    QStringList codes;
    for (int i = 0; i < 8; ++i)
        codes << generateChainCode();
    QTextStream(stdout) << codes.join(QLatin1Char(' ')) << '\n';
    return 0;
}
