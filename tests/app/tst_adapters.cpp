/*
 * Checks how JSON text is read and written, how a function's bare name is cut from a compiler
 * signature, and how Qt messages reach the log4cxx log. The JSON and name tests call the functions
 * directly and compare the results. One log test configures the process-wide shared logger,
 * switches it on and off and reads the file it wrote. The two tests of a failing log file hand a
 * log4j properties file to a separate driver program, so a crash there shows as an exit status
 * instead of ending the test run.
 */
#include "AppLogger.h"
#include "DyingChildProcess.h"
#include "JsonAdapter.h"

#include <QtTest>

class TestAdapters : public QObject
{
    Q_OBJECT
private slots:
    void integralNumbersStayIntegral();
    void parseErrorHasPosition();
    void serializeKeepsDigitsAndEscapes();
    void serializeRoundTrip();
    void qualifiedFunctionName_data();
    void qualifiedFunctionName();
    void logLineFormat();
    void logsGoToLog4cxxWhenSwitchedOn();
    void logThatCannotBeWrittenNeverEndsTheProgram_data();
    void logThatCannotBeWrittenNeverEndsTheProgram();
    void logNeverMakesItsFolderAnew();
};

void TestAdapters::integralNumbersStayIntegral()
{
    const QVariantMap map = gAppJsonParse("{\"id\":1000000000000001,\"size\":12,\"ratio\":0.5,\"ok\":true,\"n\":null}").toMap();
    // The type is checked as well as the text: the number is below 2^53, so a double would hold it
    // exactly and a comparison of values alone would not show the difference.
    QCOMPARE(map.value(QStringLiteral("id")).type(), QVariant::LongLong);
    QCOMPARE(map.value(QStringLiteral("id")).toString(), QStringLiteral("1000000000000001"));
    QCOMPARE(map.value(QStringLiteral("size")).toLongLong(), 12);
    QCOMPARE(map.value(QStringLiteral("ratio")).toDouble(), 0.5);
    QCOMPARE(map.value(QStringLiteral("ok")).toBool(), true);
    // value() gives an invalid variant for a missing key and for null alike, so only contains()
    // shows that the key was kept.
    QVERIFY(map.contains(QStringLiteral("n")));
}

void TestAdapters::parseErrorHasPosition()
{
    JsonParseError error;
    const QVariant value = gAppJsonParse("{\"a\": 1,, }", &error);
    QVERIFY(!value.isValid());
    QVERIFY(error.isError());
    // Counted from 0: the brace is 0, "a" is 1 to 3, the colon 4, the space 5, the 1 is 6 and the
    // commas are 7 and 8.
    QCOMPARE(error.offset, 9); // just past the second comma
    QVERIFY(!error.message.isEmpty());

    gAppJsonParse("<html>502</html>", &error);
    QVERIFY(error.isError());
    // The error object still holds the failure of the call before, so this also shows that a good
    // parse resets it.
    gAppJsonParse("[1]", &error);
    QVERIFY(!error.isError());
}

void TestAdapters::serializeKeepsDigitsAndEscapes()
{
    // The id is above 2^53, so a detour through a double would change its last digits.
    const QVariantMap body{{QStringLiteral("id"), qlonglong(1234567890123456789LL)},
                           {QStringLiteral("name"), QString::fromUtf8("a\"b\\c\n书")},
                           {QStringLiteral("list"), QStringList{QStringLiteral("x")}},
                           {QStringLiteral("empty"), QVariant()}};
    // QVariantMap keeps its keys sorted, so the output order is empty, id, list, name and not the
    // order written above. An invalid variant becomes null, and the Chinese character stays plain
    // UTF-8.
    QCOMPARE(gAppJsonSerialize(body),
             QByteArray("{\"empty\":null,\"id\":1234567890123456789,\"list\":[\"x\"],\"name\":\"a\\\"b\\\\c\\n")
                 + QString::fromUtf8("书").toUtf8() + "\"}");
    QCOMPARE(gAppJsonQuote(QStringLiteral("\x01")), QByteArray("\"\\u0001\""));
}

void TestAdapters::serializeRoundTrip()
{
    const QVariantMap body{{QStringLiteral("a"), QVariantList{qlonglong(1), 2.5, false}},
                           {QStringLiteral("b"), QVariantMap{{QStringLiteral("c"), QStringLiteral("d")}}}};
    QCOMPARE(gAppJsonParse(gAppJsonSerialize(body)).toMap(), body);
}

void TestAdapters::qualifiedFunctionName_data()
{
    QTest::addColumn<QString>("pretty");
    QTest::addColumn<QString>("name");
    QTest::newRow("member") << "void HTTPRequestLoader::finished()" << "HTTPRequestLoader::finished";
    QTest::newRow("arguments") << "bool gAppGetFileId(const QString&, QString&)" << "gAppGetFileId";
    QTest::newRow("template return") << "QList<int> Model::rows(int) const" << "Model::rows";
    // The arguments hold parentheses of their own, so the name ends at the first one, not at the
    // last pair.
    QTest::newRow("function pointer arg") << "void A::b(void (*)(int))" << "A::b";
    QTest::newRow("constructor") << "UserManager::UserManager(QObject*)" << "UserManager::UserManager";
}

void TestAdapters::qualifiedFunctionName()
{
    QFETCH(QString, pretty);
    // The temporary byte array lives until the whole expression ends, so the pointer stays valid
    // during the call.
    QTEST(AppLogger::qualifiedFunctionName(pretty.toLatin1().constData()), "name");
}

void TestAdapters::logLineFormat()
{
    const QMessageLogContext context("file.cpp", 42, "void SyncEngine::triggerTimeout()", "default");
    QCOMPARE(AppLogger::formatLine(context, QStringLiteral("hello")), QStringLiteral("SyncEngine::triggerTimeout(42): hello"));
}

void TestAdapters::logsGoToLog4cxxWhenSwitchedOn()
{
    QTemporaryDir dir;
    // A relative log file goes into the given folder, never the working directory.
    const QString logFile = dir.filePath(QStringLiteral("logs/log.txt"));
    const QString properties = dir.filePath(QStringLiteral("log4j.properties"));
    QFile file(properties);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The pattern writes the message and a line end only, so the file shows exactly the text the
    // logger passed on.
    file.write("log4j.rootLogger=DEBUG, R\n"
               "log4j.appender.R=org.apache.log4j.FileAppender\n"
               "log4j.appender.R.File=log.txt\n"
               "log4j.appender.R.layout=org.apache.log4j.PatternLayout\n"
               "log4j.appender.R.layout.ConversionPattern=%m%n\n");
    file.close();

    AppLogger *logger = AppLogger::sharedInstance();
    // A failed configuration comes first on the same shared instance: it must return false and
    // leave the next call able to succeed.
    QVERIFY(!logger->configure(dir.filePath(QStringLiteral("missing.properties"))));
    QVERIFY(logger->configure(properties, dir.filePath(QStringLiteral("logs"))));
    logger->install();
    qDebug() << "while off";
    logger->setHandleQtMessages(true);
    // The expected number is that of the very next line, so nothing may be put between this line
    // and the qDebug() call. Qt fills in function and line in release builds only when
    // QT_MESSAGELOGCONTEXT is defined, and the check at the end needs both.
    const int line = __LINE__ + 1;
    qDebug().noquote() << "while on";
    logger->setHandleQtMessages(false);
    // Null puts Qt's default handler back, so later messages of this process no longer pass
    // through the logger.
    qInstallMessageHandler(nullptr);

    QVERIFY(!QFileInfo::exists(QStringLiteral("log.txt")));
    QFile log(logFile);
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray written = log.readAll();
    QVERIFY(!written.contains("while off"));
    QVERIFY2(written.contains(QStringLiteral("TestAdapters::logsGoToLog4cxxWhenSwitchedOn(%1): while on").arg(line).toUtf8()),
             written.constData());
}

void TestAdapters::logThatCannotBeWrittenNeverEndsTheProgram_data()
{
    QTest::addColumn<QByteArray>("appender");
    // The value is pasted after "log4j.appender.R=", so a row can bring further property lines
    // along with the class name.
    QTest::newRow("the rolling file the client ships") << QByteArray("org.apache.log4j.RollingFileAppender\n"
                                                                     "log4j.appender.R.MaxFileSize=5MB\n"
                                                                     "log4j.appender.R.MaxBackupIndex=3");
    QTest::newRow("a plain file") << QByteArray("org.apache.log4j.FileAppender");
}

// A disk that fills while the log is on: every write of the log file fails with ENOSPC, as
// /dev/full's do. The program goes on, and what it logs meanwhile still goes somewhere.
void TestAdapters::logThatCannotBeWrittenNeverEndsTheProgram()
{
    QFETCH(QByteArray, appender);
    if (!QFileInfo(QStringLiteral("/dev/full")).isWritable())
        QSKIP("no /dev/full here");
    QTemporaryDir dir;
    const QString properties = dir.filePath(QStringLiteral("log4j.properties"));
    QFile file(properties);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Both appenders hang on the root logger, so each line is meant for the console and for the
    // failing file.
    file.write("log4j.rootLogger=DEBUG, stdout, R\n"
               "log4j.appender.stdout=org.apache.log4j.ConsoleAppender\n"
               "log4j.appender.stdout.layout=org.apache.log4j.PatternLayout\n"
               "log4j.appender.stdout.layout.ConversionPattern=%m%n\n"
               "log4j.appender.R=" + appender + "\n"
               "log4j.appender.R.File=/dev/full\n"
               "log4j.appender.R.layout=org.apache.log4j.PatternLayout\n"
               "log4j.appender.R.layout.ConversionPattern=%m%n\n");
    file.close();

    DyingChildProcess driver;
    driver.start(QStringLiteral(VEK_LOG_DRIVER), {properties});
    QVERIFY(driver.waitForStarted());
    // A driver that hangs while logging is caught here: after 30 seconds waitForFinished() returns
    // false.
    QVERIFY(driver.waitForFinished(30000));
    const QByteArray out = driver.readAllStandardOutput();
    const QByteArray err = driver.readAllStandardError();
    // The exit code means something only after a normal exit, so the status is tested first. What
    // the driver wrote to standard error becomes the failure message.
    QVERIFY2(driver.exitStatus() == QProcess::NormalExit && driver.exitCode() == 0, err.constData());
    QVERIFY2(out.contains("went on after logging"), out.constData());
    // The first line reached the console before the file failed; the later ones go to
    // standard error while the log pauses.
    QVERIFY2(out.contains("first line"), out.constData());
    for (const char *line : {"second line", "third line", "fourth line"})
        QVERIFY2(err.contains(line), err.constData());
}

// The log lies in the sync folder's hidden folder, which marks the folder that was synced. A
// sync folder that goes while the log is on (an unmounted disk) is not made anew by the log
// (log4cxx makes the folder of a file it reopens at a roll-over), and the lines still go
// somewhere.
void TestAdapters::logNeverMakesItsFolderAnew()
{
    QTemporaryDir dir;
    const QString syncFolder = dir.filePath(QStringLiteral("同步盘"));
    QVERIFY(QDir().mkpath(syncFolder + QStringLiteral("/.vek")));
    const QString properties = dir.filePath(QStringLiteral("log4j.properties"));
    QFile file(properties);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The limit of 1KB lets a few lines force a roll-over, the moment at which the folder could be
    // made again.
    file.write("log4j.rootLogger=DEBUG, R\n"
               "log4j.appender.R=org.apache.log4j.RollingFileAppender\n"
               "log4j.appender.R.MaxFileSize=1KB\n"
               "log4j.appender.R.MaxBackupIndex=3\n"
               "log4j.appender.R.File=" + syncFolder.toUtf8() + "/.vek/log.txt\n"
               "log4j.appender.R.layout=org.apache.log4j.PatternLayout\n"
               "log4j.appender.R.layout.ConversionPattern=%m%n\n");
    file.close();

    DyingChildProcess driver;
    driver.start(QStringLiteral(VEK_LOG_DRIVER), {properties, syncFolder});
    QVERIFY(driver.waitForStarted());
    QVERIFY(driver.waitForFinished(30000));
    const QByteArray err = driver.readAllStandardError();
    QVERIFY2(driver.exitStatus() == QProcess::NormalExit && driver.exitCode() == 0, err.constData());
    // The folder was made above and must be gone once the driver ends. If it came back, the
    // message lists what lies in its hidden folder.
    QVERIFY2(!QFileInfo::exists(syncFolder), qPrintable(QDir(syncFolder + QStringLiteral("/.vek")).entryList().join(' ')));
    QVERIFY2(err.contains("fourth line"), err.constData());
}

QTEST_GUILESS_MAIN(TestAdapters)
#include "tst_adapters.moc"
