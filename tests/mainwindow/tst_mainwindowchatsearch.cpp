#include <QtTest>

class Test_mainwindowchatsearch : public QObject
{
    Q_OBJECT
};

QTEST_MAIN(Test_mainwindowchatsearch)
#include "tst_mainwindowchatsearch.moc"
