/*
 * Checks two steps of opening a file with a program: finding the desktop entries for a MIME type,
 * in order, and turning an entry's Exec line and a path into an argument list. The Exec tests work
 * on strings alone. The type test writes its own entries into a sandbox with a system and a home
 * folder, asks for the programs and compares them as id=name. An empty argument list stands for an
 * Exec line that can't be run.
 */
#include "DesktopApplications.h"
#include "DesktopEntriesSandbox.h"
#include "TestFiles.h"

#include <QtTest>

// The desktop's programs for a file type, and their command lines split without a shell.
class TestDesktopApplications : public QObject
{
    Q_OBJECT
private slots:
    void execArguments_data();
    void execArguments();
    void programPickedByPath();
    void applicationsForType_data();
    void applicationsForType();
};

void TestDesktopApplications::execArguments_data()
{
    QTest::addColumn<QString>("exec");
    QTest::addColumn<QStringList>("expected"); // "@" stands for the path
    QTest::newRow("plain") << "gedit %U" << QStringList{"gedit", "@"};
    QTest::newRow("quoted program") << "\"/opt/my app/bin/view\" --new-window %f"
                                    << QStringList{"/opt/my app/bin/view", "--new-window", "@"};
    // The codes vanish entirely: an empty argument left in their place would reach the program as
    // an extra one.
    QTest::newRow("other field codes dropped") << "app %i %c %k %f" << QStringList{"app", "@"};
    QTest::newRow("code inside an argument") << "app --file=%f" << QStringList{"app", "--file=@"};
    QTest::newRow("no file code: path at the end") << "  app   -n  " << QStringList{"app", "-n", "@"};
    QTest::newRow("percent") << "app 100%% %F" << QStringList{"app", "100%", "@"};
    // Inside quotes a backslash before a quote, dollar, backtick or backslash is dropped and the
    // character kept. $HOME and `id` then stay as text, because no shell expands them on the way.
    QTest::newRow("escapes inside quotes, no shell")
        << "sh -c \"echo \\\"\\$HOME\\\" \\`id\\` \\\\\" %f" << QStringList{"sh", "-c", "echo \"$HOME\" `id` \\", "@"};
    QTest::newRow("empty argument kept") << "app \"\" %f" << QStringList{"app", "", "@"};
    QTest::newRow("unterminated quote") << "\"app %f" << QStringList();
    // Quoted emptiness is kept as an argument in the row above, but as the program's name it
    // leaves nothing to start.
    QTest::newRow("empty program") << "\"\" %f" << QStringList();
    QTest::newRow("nothing") << "" << QStringList();
}

void TestDesktopApplications::execArguments()
{
    QFETCH(QString, exec);
    QFETCH(QStringList, expected);
    // A name a shell would act on: it must arrive as it is, as one argument.
    const QString path = QStringLiteral("/tmp/a b/$(rm x);'\"*.txt");
    // Replaces inside strings too, so "--file=@" becomes "--file=" followed by the path. The path
    // itself has no "@".
    expected.replaceInStrings(QStringLiteral("@"), path);
    QCOMPARE(gAppExecArguments(exec, path), expected);
}

// A round trip: the program's path is written into an Exec line and split again, and must come
// back unchanged as the first argument.
void TestDesktopApplications::programPickedByPath()
{
    // Holds what an Exec line treats specially: blanks, quotes, a dollar, backticks, a percent and
    // a backslash. Left unescaped, the blank alone would cut the program's name at "/opt/a".
    const QString program = QStringLiteral("/opt/a \"b\" $c `d` 100%\\/run");
    const DesktopApplication application = gAppApplicationForProgram(program);
    QCOMPARE(application.name, QStringLiteral("run"));
    QCOMPARE(gAppExecArguments(application.exec, QStringLiteral("/tmp/x y")), (QStringList{program, "/tmp/x y"}));
}

// The order of the expected list is part of the check. C source is also plain text, so the text
// viewer is offered for it, but after the program that names the type itself.
void TestDesktopApplications::applicationsForType_data()
{
    QTest::addColumn<QString>("mimeType");
    QTest::addColumn<QStringList>("expected"); // id=name, the type's own programs first
    QTest::newRow("own type") << "text/plain" << QStringList{"vek-test-viewer.desktop=My Viewer"};
    QTest::newRow("inherited type after own")
        << "text/x-csrc" << QStringList{"kde-vek-test-code.desktop=Code", "vek-test-viewer.desktop=My Viewer"};
    // The entry names application/x-javascript, an alias of the type asked for, so aliases have to
    // be resolved before types are compared.
    QTest::newRow("alias listed") << "application/javascript"
                                  << QStringList{"vek-test-script.desktop=Script Tool", "vek-test-viewer.desktop=My Viewer"};
    QTest::newRow("no program") << "image/png" << QStringList();
}

void TestDesktopApplications::applicationsForType()
{
    QFETCH(QString, mimeType);
    QFETCH(QStringList, expected);
    const DesktopEntriesSandbox dir;
    // Writes one entry from its varying keys; keys is taken by value because a Type line may be
    // put in front.
    const auto entry = [&dir](const QString &relative, QString keys) {
        if (!keys.startsWith(QLatin1String("Type=")))
            keys.prepend(QStringLiteral("Type=Application\n"));
        // arg() fills %1 and leaves %f alone, since only numbered places count. The second group
        // names image/png, so the "no program" row fails if keys are read from outside [Desktop
        // Entry].
        gTestWriteFile(dir.path(), relative,
                       QStringLiteral("# a comment\n[Desktop Entry]\nExec=app %f\n%1\n"
                                      "[Desktop Action other]\nMimeType=image/png;\n")
                           .arg(keys)
                           .toUtf8());
    };
    // Loses to the home entry below, so the name found must be "My Viewer" and not "Viewer"; the
    // \s in that entry is the format's escape for a blank.
    entry(QStringLiteral("system/applications/vek-test-viewer.desktop"), "Name=Viewer\nMimeType=text/plain;");
    // The user's entry of the same id holds.
    entry(QStringLiteral("home/applications/vek-test-viewer.desktop"), "Name=My\\sViewer\nMimeType=text/plain;");
    entry(QStringLiteral("system/applications/vek-test-hidden.desktop"), "Name=Hidden\nHidden=true\nMimeType=text/plain;");
    entry(QStringLiteral("system/applications/vek-test-nodisplay.desktop"),
          "Name=NoDisplay\nNoDisplay=true\nMimeType=text/plain;");
    entry(QStringLiteral("system/applications/vek-test-removed.desktop"), "Name=Removed\nMimeType=text/plain;");
    // Hidden in the user's folder removes the system's program of the same id, so the search must
    // not fall back to the visible system entry.
    entry(QStringLiteral("home/applications/vek-test-removed.desktop"), "Name=Removed\nHidden=true\nMimeType=text/plain;");
    // Brings its own Type, so no Application line is added; a link is not a program and must stay
    // out of the list.
    entry(QStringLiteral("system/applications/vek-test-link.desktop"), "Type=Link\nName=Link\nMimeType=text/plain;");
    // The subfolder becomes part of the id, with a dash for the slash: kde/vek-test-code.desktop
    // gives kde-vek-test-code.desktop.
    entry(QStringLiteral("system/applications/kde/vek-test-code.desktop"), "Name=Code\nMimeType=text/x-csrc;");
    entry(QStringLiteral("system/applications/vek-test-script.desktop"),
          "Name=Script Tool\nMimeType=application/x-javascript;");

    QStringList found;
    for (const DesktopApplication &application : gAppApplicationsFor(mimeType)) {
        // The machine's own programs may be listed too.
        if (application.id.contains(QLatin1String("vek-test-")))
            found << application.id + QLatin1Char('=') + application.name;
    }
    QCOMPARE(found, expected);
}

QTEST_GUILESS_MAIN(TestDesktopApplications)
#include "tst_desktopapplications.moc"
