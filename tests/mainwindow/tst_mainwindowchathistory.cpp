#include <QtTest>

class Test_mainwindowchathistory : public QObject
{
    Q_OBJECT
};

QTEST_MAIN(Test_mainwindowchathistory)
#include "tst_mainwindowchathistory.moc"
