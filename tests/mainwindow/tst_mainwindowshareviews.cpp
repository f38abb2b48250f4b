#include <QtTest>

class Test_mainwindowshareviews : public QObject
{
    Q_OBJECT
};

QTEST_MAIN(Test_mainwindowshareviews)
#include "tst_mainwindowshareviews.moc"
