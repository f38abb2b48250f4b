#include <QtTest>

class Test_mainwindowlinksrecycle : public QObject
{
    Q_OBJECT
};

QTEST_MAIN(Test_mainwindowlinksrecycle)
#include "tst_mainwindowlinksrecycle.moc"
