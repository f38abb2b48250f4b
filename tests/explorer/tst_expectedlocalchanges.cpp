/*
 * Feeds hand-written watcher reports to an ExpectedLocalChanges record and checks which of them it
 * claims as the engine's own. The main test is driven by a table: each row sets up at most one
 * expectation, may then disturb the file or withdraw the step, and plays its reports in order,
 * collecting one verdict per report. Real files in a temporary folder supply the stamps, but no
 * watcher runs, so the order of reports is fixed by the row. Two further tests cover expectations
 * that run out of time and expectations added by several threads at once.
 */
#include "ExpectedLocalChanges.h"

#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <memory>
#include <vector>

// The record of the changes the engine makes itself: which watcher reports are its own.
class TestExpectedLocalChanges : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void reportsMatchedToExpectations_data();
    void reportsMatchedToExpectations();
    void unconsumedExpectationsExpire();
    void expectationsFromSeveralThreads();

private:
    // The stamp of a file of the temporary folder, made or rewritten with content.
    LocalItemStamp write(const QString &name, const QByteArray &content);
    LocalItemStamp stampOf(const QString &name) const;

    std::unique_ptr<QTemporaryDir> _folder;
};

// Runs before every data row too, so each row starts in an empty folder. A b.txt left by an
// earlier row would make the next QFile::rename to that name fail, as it does not overwrite.
void TestExpectedLocalChanges::init()
{
    _folder = std::make_unique<QTemporaryDir>();
    QVERIFY(_folder->isValid());
}

LocalItemStamp TestExpectedLocalChanges::write(const QString &name, const QByteArray &content)
{
    // Opening for reading and writing creates a missing file and keeps an existing one, which is
    // then emptied and refilled in place rather than replaced. A failure gives a null stamp, which
    // callers test with isNull().
    QFile file(_folder->filePath(name));
    if (!file.open(QIODevice::ReadWrite) || !file.resize(0) || file.write(content) != content.size())
        return {};
    // QFile buffers what is written; a stamp taken before the close could miss the content.
    file.close();
    return stampOf(name);
}

LocalItemStamp TestExpectedLocalChanges::stampOf(const QString &name) const
{
    return LocalItemStamp::ofPath(_folder->filePath(name));
}

void TestExpectedLocalChanges::reportsMatchedToExpectations_data()
{
    // expected: what the engine said it does; then: what happens after it (the user's write of
    // a.txt in place, with the same size; the engine's step failed and is withdrawn; or
    // nothing); reports: the watcher's reports
    // in order, each "added|modified|attributes|removed|renamed <path>[ <old path>]" (attributes: a
    // modification of attributes alone); own: for each report,
    // whether it is the engine's.
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("then");
    QTest::addColumn<QStringList>("reports");
    QTest::addColumn<QList<bool>>("own");
    QTest::newRow("placed file") << "placed a.txt" << "" << QStringList{"added a.txt"} << QList<bool>{true};
    QTest::newRow("placed file reported twice: the second is the user's")
        << "placed a.txt" << "" << QStringList{"added a.txt", "added a.txt"} << QList<bool>{true, false};
    QTest::newRow("placed file rewritten before its report")
        << "placed a.txt" << "rewrite a.txt" << QStringList{"added a.txt", "modified a.txt"} << QList<bool>{false, false};
    QTest::newRow("placed file rewritten after its report")
        << "placed a.txt" << "" << QStringList{"added a.txt", "rewrite a.txt", "modified a.txt"}
        << QList<bool>{true, false};
    // A placement covers one report of changed attributes after the added one; the second such
    // report is left to the user.
    QTest::newRow("placed file, then its other name removed")
        << "placed a.txt" << "" << QStringList{"added a.txt", "attributes a.txt", "attributes a.txt"}
        << QList<bool>{true, true, false};
    // On a file system that keeps whole seconds, a write in the second of the placement leaves
    // the stamp as it was.
    QTest::newRow("placed file, then a write that leaves its stamp")
        << "placed a.txt" << "" << QStringList{"added a.txt", "modified a.txt", "attributes a.txt"}
        << QList<bool>{true, false, true};
    // The old name, .copy, was never announced: for a placement the destination and the stamp are
    // enough. An expected rename is stricter, as the row with t.txt shows.
    QTest::newRow("placed as a renamed copy") << "placed a.txt" << "" << QStringList{"renamed a.txt .copy"} << QList<bool>{true};
    QTest::newRow("renamed") << "renamed a.txt>b.txt" << "" << QStringList{"renamed b.txt a.txt"} << QList<bool>{true};
    // One expectation answers for both halves, the removal at the old path and the addition at the
    // new one.
    QTest::newRow("renamed, halves reported apart")
        << "renamed a.txt>b.txt" << "" << QStringList{"removed a.txt", "added b.txt"} << QList<bool>{true, true};
    QTest::newRow("renamed, then the user renames it on")
        << "renamed a.txt>b.txt" << "" << QStringList{"renamed b.txt a.txt", "renamed c.txt b.txt"}
        << QList<bool>{true, false};
    QTest::newRow("the user's rename onto the engine's destination")
        << "renamed a.txt>b.txt" << "" << QStringList{"renamed b.txt t.txt"} << QList<bool>{false};
    QTest::newRow("removed") << "removed a.txt" << "" << QStringList{"removed a.txt"} << QList<bool>{true};
    // The report for the child comes first and must not use up the expectation, as the folder's
    // own report still has to match it.
    QTest::newRow("removed folder takes what lay in it")
        << "removed d" << "" << QStringList{"removed d\\x.txt", "removed d"} << QList<bool>{true, true};
    QTest::newRow("removed, then made again by the user")
        << "removed a.txt" << "" << QStringList{"removed a.txt", "added a.txt"} << QList<bool>{true, false};
    // expectMade() is given no stamp, so the path alone ties both reports to the engine.
    QTest::newRow("made file: its close after writing too")
        << "made a.txt" << "" << QStringList{"added a.txt", "modified a.txt"} << QList<bool>{true, true};
    QTest::newRow("rename that failed, then the user removes its source")
        << "renamed a.txt>b.txt" << "step failed" << QStringList{"removed a.txt"} << QList<bool>{false};
    QTest::newRow("removal that failed, then the user's removal")
        << "removed a.txt" << "step failed" << QStringList{"removed a.txt"} << QList<bool>{false};
    QTest::newRow("folder that could not be made, then the user's file there")
        << "made a.txt" << "step failed" << QStringList{"added a.txt"} << QList<bool>{false};
    QTest::newRow("placement that failed, then the user's file there")
        << "placed a.txt" << "step failed" << QStringList{"added a.txt"} << QList<bool>{false};
    // The stamp is that of the real a.txt on both sides, so only the case of the path can make the
    // match fail.
    QTest::newRow("letter case tells two paths apart") << "placed A.txt" << "" << QStringList{"added a.txt"} << QList<bool>{false};
    QTest::newRow("control: nothing expected") << "" << "" << QStringList{"added a.txt", "removed b.txt"}
                                               << QList<bool>{false, false};
}

void TestExpectedLocalChanges::reportsMatchedToExpectations()
{
    QFETCH(QString, expected);
    QFETCH(QString, then);
    QFETCH(QStringList, reports);
    QFETCH(QList<bool>, own);
    // Item paths start with a backslash: "d\x.txt" becomes "\d\x.txt".
    const auto item = [](const QString &name) { return QLatin1Char('\\') + name; };
    ExpectedLocalChanges record;
    const QString verb = expected.section(QLatin1Char(' '), 0, 0);
    const QString what = expected.section(QLatin1Char(' '), 1);
    // The file as the engine leaves it: "a.txt" of the same content in every row.
    QVERIFY(!write(QStringLiteral("a.txt"), "AAAA").isNull());
    // Stays default-constructed in the control row, where no verb matches and nothing is
    // withdrawn.
    ExpectedLocalChanges::Step step;
    if (verb == "placed") {
        step = record.expectPlaced(item(what), stampOf(QStringLiteral("a.txt")));
    } else if (verb == "renamed") {
        // "a.txt>b.txt" is split into \a.txt and \b.txt. The stamp has to be read here, while the
        // file still has its old name.
        step = record.expectRenamed(item(what.section('>', 0, 0)), item(what.section('>', 1)),
                                    stampOf(QStringLiteral("a.txt")));
        QVERIFY(QFile::rename(_folder->filePath(QStringLiteral("a.txt")), _folder->filePath(QStringLiteral("b.txt"))));
        // A copy, so that b.txt stays for its own report while the row that renames on to c.txt
        // also finds a file to stamp there.
        QVERIFY(QFile::copy(_folder->filePath(QStringLiteral("b.txt")), _folder->filePath(QStringLiteral("c.txt"))));
    } else if (verb == "removed") {
        step = record.expectRemoved(item(what));
    } else if (verb == "made") {
        step = record.expectMade(item(what));
    }
    // Four bytes again, so the size cannot give the rewrite away.
    if (then == "rewrite a.txt")
        QVERIFY(!write(QStringLiteral("a.txt"), "BBBB").isNull());
    if (then == "step failed")
        record.withdraw(step);
    QList<bool> taken;
    for (const QString &report : reports) {
        const QStringList parts = report.split(QLatin1Char(' '));
        const QString kind = parts.at(0);
        const QString path = parts.at(1);
        // An action between reports, not a report: it adds no verdict. The row with three entries,
        // one of them a rewrite, therefore lists only two values in own.
        if (kind == "rewrite") {
            QVERIFY(!write(path, "BBBB").isNull());
            continue;
        }
        // Read anew for each report, so a rewrite affects only the reports after it.
        const LocalItemStamp now = stampOf(path);
        if (kind == "added")
            taken << record.takeAdded(item(path), now);
        else if (kind == "modified" || kind == "attributes")
            taken << record.takeModified(item(path), now, kind == "attributes");
        else if (kind == "removed")
            taken << record.takeRemoved(item(path));
        else
            taken << record.takeRenamed(item(path), item(parts.at(2)), now);
    }
    QCOMPARE(taken, own);
}

void TestExpectedLocalChanges::unconsumedExpectationsExpire()
{
    ExpectedLocalChanges record;
    // Set before the expectations are added; the wait of 120 ms below is well beyond these 50 ms.
    record.setLifetimeMs(50);
    record.expectRemoved(QStringLiteral("\\gone"));
    record.expectMade(QStringLiteral("\\new"));
    QCOMPARE(record.pendingPaths(), (QStringList{QStringLiteral("\\gone"), QStringLiteral("\\new")}));
    // Expecting a change is enough to set this; no report has been taken yet.
    QVERIFY(record.changedSinceRunStart());
    QTest::qWait(120);
    QCOMPARE(record.pendingCount(), 0);
    // A change made later at those paths is the user's.
    QVERIFY(!record.takeRemoved(QStringLiteral("\\gone")));
    // An expired removal no longer covers what lay below the folder either.
    QVERIFY(!record.takeRemoved(QStringLiteral("\\gone\\in.txt")));
    // Nothing was made at \new, so the temporary folder itself lends a stamp of something that
    // exists.
    QVERIFY(!record.takeAdded(QStringLiteral("\\new"), stampOf(QStringLiteral("."))));
    record.runEnded();
    QVERIFY(!record.changedSinceRunStart());
}

// Only the expecting is concurrent; the taking is done by this thread after all the others have
// ended.
void TestExpectedLocalChanges::expectationsFromSeveralThreads()
{
    ExpectedLocalChanges record;
    constexpr int kThreads = 4;
    constexpr int kEach = 2000;
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop goes on changing it. The record is shared by
        // reference, so it must outlive the threads.
        threads.emplace_back(QThread::create([&record, t] {
            for (int i = 0; i < kEach; ++i)
                record.expectRemoved(QStringLiteral("\\t%1\\%2").arg(t).arg(i));
        }));
        threads.back()->start();
    }
    int taken = 0;
    // All threads are joined first: a path taken before its expectation was added would count as
    // lost, and a QThread must not be destroyed while running.
    for (auto &thread : threads)
        thread->wait();
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kEach; ++i)
            taken += record.takeRemoved(QStringLiteral("\\t%1\\%2").arg(t).arg(i)) ? 1 : 0;
    }
    // 4 threads with 2000 distinct paths each make 8000; a lost expectation would lower the sum,
    // and one not used up would show in the pending count.
    QCOMPARE(taken, kThreads * kEach);
    QCOMPARE(record.pendingCount(), 0);
}

QTEST_GUILESS_MAIN(TestExpectedLocalChanges)
#include "tst_expectedlocalchanges.moc"
