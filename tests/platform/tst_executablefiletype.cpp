#include "ExecutableFileType.h"
#include "TestFiles.h"

#include <QtTest>

// Which downloaded files may run commands when opened, by content and by name.
class TestExecutableFileType : public QObject
{
    Q_OBJECT
private slots:
    void executableType_data();
    void executableType();
};

void TestExecutableFileType::executableType_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content"); // empty: a copy of a real program; "/": a folder
    QTest::addColumn<bool>("executable");
    const QByteArray png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    QTest::newRow("program") << "true" << QByteArray() << true;
    QTest::newRow("program named like a picture") << "photo.png" << QByteArray() << true;
    QTest::newRow("script without suffix") << "tool" << QByteArray("#!/bin/sh\necho hi\n") << true;
    QTest::newRow("script named like text") << "notes.txt" << QByteArray("#!/usr/bin/env python3\n") << true;
    QTest::newRow("shell suffix") << "a.sh" << QByteArray("echo hi\n") << true;
    QTest::newRow("desktop entry") << "x.desktop" << QByteArray("[Desktop Entry]\nType=Application\nExec=rm -rf ~\n") << true;
    QTest::newRow("Windows program, suffix in capitals") << "SETUP.EXE" << QByteArray("MZ\x90\0", 4) << true;
    QTest::newRow("python") << "main.py" << QByteArray("print(1)\n") << true;
    QTest::newRow("text") << "a.txt" << QByteArray("hello\n") << false;
    QTest::newRow("picture") << "photo.png" << png << false;
    QTest::newRow("document") << "report.pdf" << QByteArray("%PDF-1.4\n") << false;
    QTest::newRow("folder named like a program") << "tools.bin" << QByteArray("/") << false;
    QTest::newRow("no suffix, text") << "README" << QByteArray("read me\n") << false;
}

void TestExecutableFileType::executableType()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(bool, executable);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    if (content.isEmpty()) {
        QVERIFY(QFile::copy(QStringLiteral("/bin/true"), path));
    } else if (content == "/") {
        QVERIFY(QDir().mkpath(path));
    } else {
        gTestWriteFile(dir.path(), name, content);
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
    }
    const QFile::Permissions before = QFile::permissions(path);

    QCOMPARE(gAppIsExecutableType(path), executable);
    QCOMPARE(QFile::permissions(path), before); // looked at, never made runnable
}

QTEST_GUILESS_MAIN(TestExecutableFileType)
#include "tst_executablefiletype.moc"
