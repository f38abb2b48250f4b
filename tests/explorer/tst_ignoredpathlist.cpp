#include "IgnoredPathList.h"

#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>
#include <vector>

class TestIgnoredPathList : public QObject
{
    Q_OBJECT

private slots:
    void addKeepsOneCopyOfEachPath_data();
    void addKeepsOneCopyOfEachPath();
    void clearEmptiesTheList();
    void endedRunStaysListedUntilForgotten();
    void addsFromSeveralThreadsKeepOneCopy();
};

void TestIgnoredPathList::addKeepsOneCopyOfEachPath_data()
{
    QTest::addColumn<QStringList>("added");
    QTest::addColumn<QStringList>("listed");
    QTest::newRow("same path twice") << QStringList{R"(\a.txt)", R"(\b)", R"(\a.txt)"} << QStringList{R"(\a.txt)", R"(\b)"};
    QTest::newRow("letter-case variants stay apart")
        << QStringList{R"(\A)", R"(\a)", R"(\A)", R"(\docs\X.txt)", R"(\docs\x.txt)"}
        << QStringList{R"(\A)", R"(\a)", R"(\docs\X.txt)", R"(\docs\x.txt)"};
    QTest::newRow("folder and its item are two") << QStringList{R"(\docs)", R"(\docs\a)"} << QStringList{R"(\docs)", R"(\docs\a)"};
    QTest::newRow("non-ASCII as given") << QStringList{R"(\été)", R"(\ÉTÉ)", R"(\été)"} << QStringList{R"(\été)", R"(\ÉTÉ)"};
}

void TestIgnoredPathList::addKeepsOneCopyOfEachPath()
{
    QFETCH(QStringList, added);
    QFETCH(QStringList, listed);
    IgnoredPathList list;
    for (const QString &path : added)
        list.add(path);
    QCOMPARE(list.paths(), listed);
    for (const QString &path : listed)
        QVERIFY2(list.contains(path), qPrintable(path));
    // Only exact paths are listed: no other case, no folder of a listed item.
    QVERIFY(!list.contains(R"(\A.TXT)"));
    QVERIFY(!list.contains(R"(\)"));
    QVERIFY(!list.contains(QString()));
}

void TestIgnoredPathList::clearEmptiesTheList()
{
    IgnoredPathList list;
    list.add(R"(\a)");
    list.add(R"(\b)");
    list.clear();
    QVERIFY(list.paths().isEmpty());
    QVERIFY(!list.contains(R"(\a)"));
    // After a run has ended the same item may be listed again.
    list.add(R"(\a)");
    QCOMPARE(list.paths(), QStringList{R"(\a)"});
}

// The hub closes a run's list as the run ends; the change handler forgets it once it has met
// every change reported until then. A run that starts in between lists its own paths apart.
void TestIgnoredPathList::endedRunStaysListedUntilForgotten()
{
    IgnoredPathList list;
    list.add(R"()");
    list.endRun();
    QVERIFY(list.isEmpty());
    QVERIFY(list.contains(R"()"));
    list.add(R"()");
    QCOMPARE(list.paths(), QStringList{R"()"});
    list.forgetEndedRun();
    QVERIFY(!list.contains(R"()"));
    QVERIFY(list.contains(R"()"));
}

// The engine's threads add while the change handler's thread reads and the hub clears.
void TestIgnoredPathList::addsFromSeveralThreadsKeepOneCopy()
{
    IgnoredPathList list;
    const int names = 200;
    std::atomic<int> missed{0};
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back(QThread::create([&list, &missed] {
            for (int round = 0; round < 20; ++round) {
                for (int i = 0; i < names; ++i) {
                    const QString path = QStringLiteral("\\f%1").arg(i);
                    list.add(path);
                    if (!list.contains(path))
                        ++missed;
                }
            }
        }));
    }
    for (const auto &thread : threads)
        thread->start();
    for (const auto &thread : threads)
        QVERIFY(thread->wait(60000));
    QCOMPARE(missed.load(), 0);
    QStringList paths = list.paths();
    QCOMPARE(paths.size(), names);
    paths.removeDuplicates();
    QCOMPARE(paths.size(), names);
}

QTEST_GUILESS_MAIN(TestIgnoredPathList)
#include "tst_ignoredpathlist.moc"
