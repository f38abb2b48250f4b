#include <QtTest>

class Test_mainwindowchatfiles : public QObject
{
    Q_OBJECT
};

QTEST_MAIN(Test_mainwindowchatfiles)
#include "tst_mainwindowchatfiles.moc"
