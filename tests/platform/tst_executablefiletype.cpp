/*
 * Builds one file or folder per row in a temporary directory and checks whether
 * gAppIsExecutableType counts it as able to run commands. Name, content and permissions vary
 * separately, so a row can show that one of them is enough while the others look harmless. The
 * check must also leave the permissions as it found them.
 */
#include "ExecutableFileType.h"
#include "TestFiles.h"

#include <QtTest>

// Which downloaded files may run commands when opened, by content, by name and by execute bits.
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
    QTest::addColumn<QByteArray>("content"); // empty: a copy of a real program; "/": a folder; "lib": a library
    QTest::addColumn<int>("mode");           // the permissions given to it; 0 keeps the copy's or the folder's
    QTest::addColumn<bool>("executable");
    // The length is given because the bytes include zeros: without it the array would end at the
    // first one, after 8 of the 16 bytes.
    const QByteArray png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    const int readWrite = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther; // 0644
    const int runnable = readWrite | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;             // 0755
    // Only the group may execute, neither the owner nor others, so a test of the owner's bit alone
    // would miss it.
    const int groupRuns = readWrite | QFile::ExeGroup;
    QTest::newRow("program") << "true" << QByteArray() << 0 << true;
    // The name says picture and the content says program: the content decides.
    QTest::newRow("program named like a picture") << "photo.png" << QByteArray() << 0 << true;
    QTest::newRow("script without suffix") << "tool" << QByteArray("#!/bin/sh\necho hi\n") << readWrite << true;
    QTest::newRow("script named like text") << "notes.txt" << QByteArray("#!/usr/bin/env python3\n") << readWrite << true;
    QTest::newRow("shell suffix") << "a.sh" << QByteArray("echo hi\n") << readWrite << true;
    QTest::newRow("desktop entry") << "x.desktop" << QByteArray("[Desktop Entry]\nType=Application\nExec=rm -rf ~\n") << readWrite << true;
    QTest::newRow("Windows program, suffix in capitals") << "SETUP.EXE" << QByteArray("MZ\x90\0", 4) << readWrite << true;
    QTest::newRow("python") << "main.py" << QByteArray("print(1)\n") << readWrite << true;
    QTest::newRow("text") << "a.txt" << QByteArray("hello\n") << readWrite << false;
    QTest::newRow("picture") << "photo.png" << png << readWrite << false;
    QTest::newRow("document") << "report.pdf" << QByteArray("%PDF-1.4\n") << readWrite << false;
    // Has a program's suffix but is a folder, which is opened and not run. The last row does the
    // same with execute bits, which on a folder mean permission to enter it.
    QTest::newRow("folder named like a program") << "tools.bin" << QByteArray("/") << 0 << false;
    QTest::newRow("no suffix, text") << "README" << QByteArray("read me\n") << readWrite << false;
    // Without execute bits the content still counts, since the bits can be added later.
    QTest::newRow("program without execute bit") << "tool" << QByteArray() << readWrite << true;
    QTest::newRow("shared library") << "libx.so.6" << QByteArray("lib") << readWrite << true;
    QTest::newRow("java archive") << "a.jar" << QByteArray("PK\x03\x04", 4) << readWrite << true;
    QTest::newRow("android package") << "app.apk" << QByteArray("PK\x03\x04", 4) << readWrite << true;
    // The literal is split because E is a hexadecimal digit: written together, "\x7fE" would be
    // read as a single escape.
    QTest::newRow("AppImage") << "app.AppImage" << QByteArray("\x7f" "ELF", 4) << readWrite << true;
    QTest::newRow("Windows installer") << "setup.msi" << QByteArray("\xd0\xcf\x11\xe0", 4) << readWrite << true;
    // The same text as in the "text" row, which expects false; the execute bits alone turn the
    // answer.
    QTest::newRow("text with execute bits") << "notes.txt" << QByteArray("hello\n") << runnable << true;
    QTest::newRow("text the group may run") << "notes.txt" << QByteArray("hello\n") << groupRuns << true;
    QTest::newRow("folder with execute bits") << "docs" << QByteArray("/") << runnable << false;
}

void TestExecutableFileType::executableType()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(int, mode);
    QFETCH(bool, executable);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    // The column's markers are sorted out here. The two copies need these system files at exactly
    // these paths; if one is absent, the copy fails and the row with it.
    if (content.isEmpty()) {
        QVERIFY(QFile::copy(QStringLiteral("/bin/true"), path));
    } else if (content == "lib") {
        QVERIFY(QFile::copy(QStringLiteral("/lib/x86_64-linux-gnu/libc.so.6"), path));
    } else if (content == "/") {
        QVERIFY(QDir().mkpath(path));
    } else {
        gTestWriteFile(dir.path(), name, content);
    }
    // Done after the file exists, because QFile::copy brings the source's permissions along: a
    // copy of /bin/true would keep its execute bits.
    if (mode != 0)
        QVERIFY(QFile::setPermissions(path, QFile::Permissions(mode)));
    // Read back from the disk instead of taken from mode, which is 0 in some rows and may not
    // match what the file system reports.
    const QFile::Permissions before = QFile::permissions(path);

    QCOMPARE(gAppIsExecutableType(path), executable);
    QCOMPARE(QFile::permissions(path), before); // looked at, never made runnable
}

// No window or pixmap is used, so a core application without a display is enough.
QTEST_GUILESS_MAIN(TestExecutableFileType)
#include "tst_executablefiletype.moc"
