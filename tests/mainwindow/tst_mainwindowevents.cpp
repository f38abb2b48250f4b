#include <QtTest>

class Test_mainwindowevents : public QObject
{
    Q_OBJECT
};

QTEST_MAIN(Test_mainwindowevents)
#include "tst_mainwindowevents.moc"
