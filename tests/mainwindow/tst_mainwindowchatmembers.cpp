#include <QtTest>

class Test_mainwindowchatmembers : public QObject
{
    Q_OBJECT
};

QTEST_MAIN(Test_mainwindowchatmembers)
#include "tst_mainwindowchatmembers.moc"
