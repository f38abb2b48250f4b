#include <QtTest>

class Test_mainwindowsyncpage : public QObject
{
    Q_OBJECT
};

QTEST_MAIN(Test_mainwindowsyncpage)
#include "tst_mainwindowsyncpage.moc"
