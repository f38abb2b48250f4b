#include <QtTest>

class Test_mainwindowconflicts : public QObject
{
    Q_OBJECT
};

QTEST_MAIN(Test_mainwindowconflicts)
#include "tst_mainwindowconflicts.moc"
