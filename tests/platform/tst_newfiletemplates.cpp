/*
 * Checks which file types are offered for new files, what they are called, which template each one
 * starts from and how the new file is written. Tests that touch files build a HomeSandbox first,
 * which points the environment at a temporary home, then lay out templates in it and only then
 * call NewFileTemplates. Most tests are table-driven: a "_data" function fills the rows and the
 * function of the same name runs once per row. The umask is fixed for the whole run, because one
 * test compares the exact permissions of a created file.
 */
#include "LogCapture.h"
#include "NewFileTemplates.h"
#include "TestFiles.h"
#include "TmpfsMount.h"

#include <QRegularExpression>
#include <QtTest>

#include <memory>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A home folder of the test's own: HOME and XDG_CONFIG_HOME (its ".config") point into it
// while it lives.
class HomeSandbox
{
public:
    // The old values are read in the initializer list, before the body overwrites them. Whether
    // XDG_CONFIG_HOME was set is kept apart, as qgetenv gives an empty array both for an unset and
    // for an empty variable.
    HomeSandbox()
        : _previousHome(qgetenv("HOME"))
        , _previousConfig(qgetenv("XDG_CONFIG_HOME"))
        , _hadConfig(qEnvironmentVariableIsSet("XDG_CONFIG_HOME"))
    {
        qputenv("HOME", QFile::encodeName(_dir.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(filePath(QStringLiteral(".config"))));
    }
    // The environment is restored here, before the members are destroyed and _dir deletes the
    // folder, so the variables do not point at a deleted home.
    ~HomeSandbox()
    {
        qputenv("HOME", _previousHome);
        if (_hadConfig)
            qputenv("XDG_CONFIG_HOME", _previousConfig);
        else
            qunsetenv("XDG_CONFIG_HOME");
    }
    // A copy would put the old environment back a second time, possibly while another sandbox is
    // in use.
    HomeSandbox(const HomeSandbox &) = delete;
    HomeSandbox &operator=(const HomeSandbox &) = delete;

    QString path() const { return _dir.path(); }
    QString filePath(const QString &relative) const { return _dir.filePath(relative); }

    // Makes the entries, relative to the home folder: a folder where the name ends in "/".
    void lay(const QStringList &entries, const QByteArray &content = "x") const
    {
        // QVERIFY leaves the enclosing function with a plain return, so helpers that use it, like
        // this one and writeUserDirs, have to return void.
        for (const QString &entry : entries) {
            if (entry.endsWith(QLatin1Char('/')))
                QVERIFY(QDir().mkpath(filePath(entry)));
            else
                QVERIFY(!gTestWriteFile(path(), entry, content).isEmpty());
        }
    }
    // user-dirs.dirs with the text, "@" standing for the home folder's path.
    void writeUserDirs(QString text) const
    {
        // Only "@" is filled in here. "$HOME" stays in the file as written, for the code under
        // test to expand.
        text.replace(QLatin1Char('@'), path());
        QVERIFY(!gTestWriteFile(path(), QStringLiteral(".config/user-dirs.dirs"), text.toUtf8()).isEmpty());
    }

private:
    QTemporaryDir _dir;
    const QByteArray _previousHome;
    const QByteArray _previousConfig;
    const bool _hadConfig;
};

// Everything in the folder, hidden entries too.
QStringList entriesOf(const QString &folder)
{
    // QDir::System brings in dangling links, which the listing would otherwise drop;
    // createFileFails has one at its target. Sorting by name makes two listings comparable.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    // The marker keeps a missing or unreadable file from passing for an empty one, which is a
    // valid result in createFile.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

const char kTemplateRaw[] = "my template\0\xff\r\n";
// The size is passed because the text holds a zero byte, where a plain C string would end. sizeof
// counts 16 bytes with the terminator, so 15 remain. The zero, 0xff and CRLF bytes would reveal a
// copy that treats the template as text.
const QByteArray kTemplateBytes(kTemplateRaw, sizeof kTemplateRaw - 1);

} // namespace

// The types of the "New" menus and the files they start from: the XDG Templates folder,
// then the built-in documents.
class TestNewFileTemplates : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void types_data();
    void types();
    void displayName_data();
    void displayName();
    void templateFile_data();
    void templateFile();
    void createFile_data();
    void createFile();
    void createFileFails_data();
    void createFileFails();

private:
    mode_t _previousUmask = 0;
};

void TestNewFileTemplates::initTestCase()
{
    // With this mask a file requested with mode 0666 ends up as 0644, the value createFile expects
    // whatever umask the session had.
    _previousUmask = ::umask(022);
}

void TestNewFileTemplates::cleanupTestCase()
{
    ::umask(_previousUmask);
}

void TestNewFileTemplates::types_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("userDirs"); // null: no user-dirs.dirs
    QTest::addColumn<QStringList>("expected");
    const QStringList builtIns{".docx", ".xlsx", ".pptx", ".txt", ".zip"};

    // ".DOCX" covers the built-in ".docx" although the case differs, and ".zip" is not repeated at
    // the end. ".bmp" is left out although the folder has such a file.
    QTest::newRow("folder types first, as spelled, then the missing built-ins")
        << QStringList{"Templates/a.DOCX", "Templates/b.bmp", "Templates/c.zip"} << QString()
        << QStringList{".DOCX", ".zip", ".xlsx", ".pptx", ".txt"};
    QTest::newRow("one entry per template file")
        << QStringList{"Templates/y.docx", "Templates/x.docx"} << QString()
        << QStringList{".docx", ".docx", ".xlsx", ".pptx", ".txt", ".zip"};
    QTest::newRow("name order; sub-folders and hidden files skipped")
        << QStringList{"Templates/g.rar", "Templates/f.XLS", "Templates/d.docx/", "Templates/.e.docx"} << QString()
        << QStringList{".XLS", ".rar"} + builtIns;
    QTest::newRow("empty folder") << QStringList{"Templates/"} << QString() << builtIns;
    QTest::newRow("no folder") << QStringList() << QString() << builtIns;
    // Each folder holds a different type, so the result tells which one was used: ".ppt" for the
    // last setting, ".xls" for the earlier one, ".doc" for the default folder and ".rar" for the
    // desktop.
    QTest::newRow("folder named in user-dirs.dirs, its last setting")
        << QStringList{"Vorlagen/n.ppt", "Templates/t.doc", "Old/o.xls", "Desktop/d.rar"}
        << "# XDG_TEMPLATES_DIR=\"$HOME/Old\"\nXDG_TEMPLATES_DIR=\"$HOME/Old\"\n"
           "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n  XDG_TEMPLATES_DIR = \"$HOME/Vorlagen\"\n"
        << QStringList{".ppt"} + builtIns;
    QTest::newRow("absolute folder with an escaped quote")
        << QStringList{"My \"T\"/m.doc"} << "XDG_TEMPLATES_DIR=\"@/My \\\"T\\\"\"\n" << QStringList{".doc"} + builtIns;
    // Neither h.doc in the home folder nor t.doc in the default Templates folder may add ".doc" to
    // the list.
    QTest::newRow("templates turned off: the home folder")
        << QStringList{"Templates/t.doc", "h.doc"} << "XDG_TEMPLATES_DIR=\"$HOME/\"\n" << builtIns;
    // The setting is dropped and the default Templates folder applies, hence ".doc" and not
    // ".xls".
    QTest::newRow("relative folder ignored")
        << QStringList{"Vorlagen/v.xls", "Templates/t.doc"} << "XDG_TEMPLATES_DIR=\"Vorlagen\"\n"
        << QStringList{".doc"} + builtIns;
}

void TestNewFileTemplates::types()
{
    QFETCH(QStringList, entries);
    QFETCH(QString, userDirs);
    QFETCH(QStringList, expected);
    const HomeSandbox home;
    home.lay(entries);
    if (!userDirs.isNull())
        home.writeUserDirs(userDirs);
    QCOMPARE(NewFileTemplates::types(), expected);
    // GetShellNew has to give the same list in the same order.
    QCOMPARE(GetShellNew(), expected);
}

void TestNewFileTemplates::displayName_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("expected"); // "*": a name in Chinese, whatever the session's language
    QTest::newRow("text") << ".txt" << QStringLiteral("文本文档");
    QTest::newRow("text in upper case") << ".TXT" << QStringLiteral("文本文档");
    QTest::newRow("known type") << ".docx" << "*";
    QTest::newRow("known type, another") << ".xlsx" << "*";
    QTest::newRow("unknown type") << ".qqqzz" << "";
}

void TestNewFileTemplates::displayName()
{
    QFETCH(QString, extension);
    QFETCH(QString, expected);
    const QLocale session;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QString name = NewFileTemplates::displayName(extension);
    // Restored before the checks, since a failing check returns at once and would leave the
    // English locale to later tests.
    QLocale::setDefault(session);
    if (expected == QLatin1String("*"))
        QVERIFY2(name.contains(QRegularExpression(QStringLiteral("[\\x{4e00}-\\x{9fff}]"))), qPrintable(name));
    else
        QCOMPARE(name, expected);
}

void TestNewFileTemplates::templateFile_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("expected"); // in the Templates folder
    QTest::newRow("exact spelling before an earlier file of other case") << ".DOCX" << "b.DOCX";
    QTest::newRow("exact spelling, first by name") << ".docx" << "A.docx";
    QTest::newRow("no exact spelling: first of any case") << ".dOCX" << "A.docx";
    QTest::newRow("none") << ".xls" << "";
}

void TestNewFileTemplates::templateFile()
{
    QFETCH(QString, extension);
    QFETCH(QString, expected);
    const HomeSandbox home;
    // c.docx.bak must not match ".docx", as only its last suffix counts, and d.xls is a folder, so
    // ".xls" finds nothing.
    home.lay({"Templates/A.docx", "Templates/b.DOCX", "Templates/c.docx.bak", "Templates/d.xls/"});
    QCOMPARE(NewFileTemplates::templateFile(extension),
             expected.isEmpty() ? QString() : home.filePath(QStringLiteral("Templates/") + expected));
}

void TestNewFileTemplates::createFile_data()
{
    QTest::addColumn<QString>("templateName"); // in the Templates folder, holding kTemplateBytes
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("mainPart");     // a built-in Office document holding this part
    QTest::addColumn<QByteArray>("expected");  // otherwise the exact content
    QTest::newRow("folder template before the built-in") << "t.docx" << ".docx" << "" << kTemplateBytes;
    QTest::newRow("folder template spelled in upper case") << "T.DOCX" << ".DOCX" << "" << kTemplateBytes;
    // For rows that name a main part the expected bytes stay unused: the content is compared with
    // the built-in resource instead.
    QTest::newRow("built-in docx") << "" << ".docx" << "word/document.xml" << QByteArray();
    QTest::newRow("built-in xlsx") << "" << ".xlsx" << "xl/workbook.xml" << QByteArray();
    QTest::newRow("built-in pptx") << "" << ".pptx" << "ppt/presentation.xml" << QByteArray();
    // The four signature bytes and 18 zeros make 22 bytes, the end record that is all a ZIP
    // archive without entries consists of.
    QTest::newRow("built-in zip: an empty archive") << "" << ".zip" << "" << QByteArray("PK\x05\x06").append(18, '\0');
    QTest::newRow("no template: an empty file") << "" << ".rar" << "" << QByteArray();
}

void TestNewFileTemplates::createFile()
{
    QFETCH(QString, templateName);
    QFETCH(QString, extension);
    QFETCH(QString, mainPart);
    QFETCH(QByteArray, expected);
    const HomeSandbox home;
    if (!templateName.isEmpty())
        home.lay({QStringLiteral("Templates/") + templateName}, kTemplateBytes);
    home.lay({"out/"});
    const QString target = home.filePath(QStringLiteral("out/新建") + extension);

    QVERIFY(NewFileTemplates::createFile(extension, target));
    const QByteArray content = contentOf(target);
    if (mainPart.isEmpty()) {
        QCOMPARE(content, expected);
    } else {
        // Office documents are ZIP archives, and ZIP stores entry names uncompressed, so the part
        // names can be searched for in the raw bytes.
        QVERIFY(content.startsWith("PK\x03\x04"));
        QVERIFY(content.contains("[Content_Types].xml"));
        QVERIFY(content.contains(mainPart.toLatin1()));
        QCOMPARE(content, contentOf(QStringLiteral(":/newfile/empty") + extension));
    }
    // Made with the rights of any new file, and nothing else left beside it.
    struct stat status {};
    QCOMPARE(::stat(QFile::encodeName(target).constData(), &status), 0);
    // A plain QFile::copy takes over the source's permissions, and Qt resources are read-only, so
    // a built-in document copied that way would fail here.
    QCOMPARE(status.st_mode & 0777, mode_t(0644));
    QCOMPARE(entriesOf(home.filePath(QStringLiteral("out"))), QStringList{QStringLiteral("新建") + extension});
}

void TestNewFileTemplates::createFileFails_data()
{
    QTest::addColumn<QString>("situation");
    QTest::newRow("existing target") << "existing";
    QTest::newRow("dangling link at the target") << "link";
    QTest::newRow("folder missing") << "missing";
    QTest::newRow("read-only folder") << "read-only";
    QTest::newRow("disk full in the middle of the copy") << "full";
}

void TestNewFileTemplates::createFileFails()
{
    QFETCH(QString, situation);
    const HomeSandbox home;
    home.lay({"out/"});
    const QString folder = home.filePath(situation == QLatin1String("missing") ? "missing" : "out");
    const QString target = folder + QStringLiteral("/new.zip");
    // Declared after home and so destroyed before it, while the folder it was mounted on still
    // exists.
    std::unique_ptr<TmpfsMount> mount;
    if (situation == QLatin1String("existing")) {
        home.lay({"out/new.zip"}, "mine");
    } else if (situation == QLatin1String("link")) {
        // The link's target does not exist. Writing through the link would create elsewhere.zip,
        // which the last check rules out.
        QVERIFY(QFile::link(home.filePath(QStringLiteral("elsewhere.zip")), target));
    } else if (situation == QLatin1String("read-only") && ::geteuid() != 0) {
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    } else if (situation == QLatin1String("read-only") || situation == QLatin1String("full")) {
        // Root writes into any folder and the machine's disk is large: a small file system
        // of the test's own, made read-only or filled by the copy.
        mount = std::make_unique<TmpfsMount>(folder, 64 * 1024);
        if (!mount->isMounted())
            QSKIP(qPrintable(mount->reason()));
        // A remount changes the flags of the file system already mounted there, so source and type
        // can be null. In the other case the template has 1048576 bytes against the 65536 asked
        // for above, and it lies in Templates, outside the small file system.
        if (situation == QLatin1String("read-only"))
            QCOMPARE(::mount(nullptr, QFile::encodeName(folder).constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr),
                     0);
        else
            home.lay({"Templates/big.zip"}, QByteArray(1 << 20, 'z'));
    }
    // Taken once the situation is set up, so it includes the file or link already at the target.
    // An equal listing afterwards shows that no partial or temporary file stayed behind.
    const QStringList before = entriesOf(folder);

    // Has to exist before the call, so that the failure message is logged while it is capturing.
    const LogCapture log;
    QVERIFY(!NewFileTemplates::createFile(QStringLiteral(".zip"), target));
    QVERIFY(log.contains(QStringLiteral("create %1 failed").arg(target)));
    QCOMPARE(entriesOf(folder), before);
    if (situation == QLatin1String("existing"))
        QCOMPARE(contentOf(target), QByteArray("mine"));
    QVERIFY(!QFileInfo::exists(home.filePath(QStringLiteral("elsewhere.zip"))));
}

QTEST_GUILESS_MAIN(TestNewFileTemplates)
#include "tst_newfiletemplates.moc"
