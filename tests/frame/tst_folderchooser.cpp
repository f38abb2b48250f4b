/*
 * Checks what browseForFolder, browseForFile and browseForFiles return, show and remember, without
 * a person at the screen. A DialogAutoAnswer::Scope holds a handler that is given the dialog, acts
 * on it and records what it saw; the test compares those records once the browse call has
 * returned. The handler therefore has to exist before the browse call, and it reports through
 * captured variables or ChooserUser's fields. Fresh settings and a fresh temporary folder precede
 * every test row, while HOME and the working directory are replaced once for the whole run and put
 * back at the end.
 */
#include "AppSettings.h"
#include "ChooserStartFolder.h"
#include "DialogAutoAnswer.h"
#include "FileChooser.h"
#include "FileDialogChoice.h"
#include "FolderChooser.h"
#include "FrameLook.h"
#include "LocalizedFileListProxy.h"
#include "QtTranslation.h"
#include "TestSettingsSandbox.h"

#include <QtTest>
#include <QAbstractButton>
#include <QApplication>
#include <QCalendarWidget>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTranslator>
#include <QTreeView>

#include <algorithm>

// Plays the user of the folder chooser through the dialog seam: opens a folder, types a
// name, presses OK, and notes any error box and whether the chooser stayed open.
class ChooserUser
{
public:
    // A null typed name stands for a user who cancels. The handler captures this object's address,
    // so the object must stay where it was built and outlive the browse call.
    ChooserUser(const QString &folder, const QString &typed)
        : _folder(folder)
        , _typed(typed)
        , _scope([this](QDialog *dialog) { return answer(dialog); })
    {
    }

    // Stays empty when no message box came up; a later box overwrites the text of an earlier one.
    QString errorText;
    QString errorTitle;
    // Set when the chooser is still visible after OK, which is how a refused name or an entered
    // folder shows itself.
    bool stayedOpen = false;
    bool sawChooser = false;
    QString openedIn; // the folder the chooser showed first
    QStringList texts; // "Look in" and the buttons, as shown

private:
    // Runs for the chooser and again for a message box raised while the chooser handles OK, so the
    // two kinds of dialog are told apart by type. For the chooser it records the state first, then
    // acts.
    int answer(QDialog *dialog)
    {
        // This call is nested inside dialog->accept() further down when the chooser complains
        // about the typed name. Accepting the box lets that accept() go on.
        if (auto *box = qobject_cast<QMessageBox *>(dialog)) {
            errorText = box->text();
            errorTitle = box->windowTitle();
            return QDialog::Accepted;
        }
        auto *chooser = qobject_cast<QFileDialog *>(dialog);
        if (!chooser)
            return QDialog::Rejected;
        sawChooser = true;
        // Read before setDirectory() below, which would replace the folder the chooser picked by
        // itself. The canonical form resolves symbolic links, so tests must compare it with a
        // canonical path too.
        openedIn = chooser->directory().canonicalPath();
        if (auto *lookIn = chooser->findChild<QLabel *>(QStringLiteral("lookInLabel")))
            texts << lookIn->text();
        if (auto *buttons = chooser->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))) {
            for (QAbstractButton *button : buttons->buttons())
                texts << button->text();
        }
        // Tests for null, not for empty: QString("") would go on and press OK with an empty name.
        // The texts and the start folder are already recorded, so a cancelling user still serves
        // the tests that only look.
        if (_typed.isNull())
            return QDialog::Rejected; // the user cancels
        // The typed name is relative, so the chooser has to be in the test's folder before OK is
        // pressed.
        chooser->setDirectory(_folder);
        auto *nameEdit = chooser->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        if (!nameEdit)
            return QDialog::Rejected;
        nameEdit->setText(_typed);
        dialog->accept(); // what the OK button does
        if (dialog->isVisible())
            stayedOpen = true;
        // Reached after a successful OK as well; choose() shows that the chosen path still gets to
        // the caller. When the chooser stayed open, this is the user giving up, and the browse
        // call returns an empty result.
        return QDialog::Rejected;
    }

    QString _folder;
    QString _typed;
    // Declared last so that the handler is installed after the fields it uses are built, and is
    // removed before they are destroyed.
    DialogAutoAnswer::Scope _scope;
};

bool hasHan(const QString &text)
{
    // One Han character is enough, so mixed text such as "取消(C)" passes. The test goes by UTF-16
    // unit, so characters stored as surrogate pairs do not count.
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.script() == QChar::Script_Han; });
}

// Qt Test runs initTestCase() first, init() before every test function and every data row, and
// cleanupTestCase() last. A slot ending in _data supplies the rows for the slot of the same name
// without that ending.
class TestFolderChooser : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void choose_data();
    void choose();
    void missingItemWithFilesShowsError();
    void chooseFile_data();
    void chooseFile();
    void chooseFiles_data();
    void chooseFiles();
    void qtTextsInChinese();
    void fileListTimesInChinese();
    void fileListColumnsHoldTheirTexts_data();
    void fileListColumnsHoldTheirTexts();
    void startFolder_data();
    void startFolder();
    void startFolderKeptInTheUserSettings();

private:
    // Held by pointer so that init() can replace both for each row; replacing the folder deletes
    // the old one with its contents.
    std::unique_ptr<QTemporaryDir> _dir;
    std::unique_ptr<TestSettingsSandbox> _sandbox;
    // A home and a working directory of their own, so a chooser that opens in the working
    // directory is told apart from one that opens at home.
    QTemporaryDir _home;
    QTemporaryDir _workingDir;
    // Read while the test object is constructed, before initTestCase() changes the environment.
    // The same holds for the working directory below.
    const QByteArray _previousHome = qgetenv("HOME");
    const QString _previousWorkingDir = QDir::currentPath();
};

void TestFolderChooser::initTestCase()
{
    // A failure in initTestCase() makes Qt Test skip the test functions, so none of them runs with
    // the real home folder.
    QVERIFY(_home.isValid() && _workingDir.isValid());
    qputenv("HOME", QFile::encodeName(_home.path()));
    QVERIFY(QDir::setCurrent(_workingDir.path()));
}

// Builds the layout the rows refer to: an empty notes.txt and a folder Work holding an empty
// plan.txt. The QFile objects close when this method returns.
void TestFolderChooser::init()
{
    _sandbox = std::make_unique<TestSettingsSandbox>();
    _dir = std::make_unique<QTemporaryDir>();
    QVERIFY(_dir->isValid());
    QVERIFY(QDir().mkpath(_dir->filePath(QStringLiteral("Work"))));
    QFile file(_dir->filePath(QStringLiteral("notes.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QFile plan(_dir->filePath(QStringLiteral("Work/plan.txt")));
    QVERIFY(plan.open(QIODevice::WriteOnly));
}

void TestFolderChooser::cleanupTestCase()
{
    qputenv("HOME", _previousHome);
    // Leaves the temporary working directory before its QTemporaryDir deletes it; some systems
    // refuse to remove a process's current directory.
    QDir::setCurrent(_previousWorkingDir);
}

void TestFolderChooser::choose_data()
{
    QTest::addColumn<bool>("foldersOnly");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("chosen"); // relative to the temporary folder; "-" means cancelled
    QTest::newRow("folders only: existing folder") << true << "Work" << "Work";
    // Nothing of this name exists in the temporary folder, yet the folder chooser is expected to
    // return the path without an error box.
    QTest::newRow("folders only: new name") << true << "New Folder" << "New Folder";
    QTest::newRow("folders only: new name below a folder") << true << "Work/name" << "Work/name";
    QTest::newRow("files too: a file") << false << "notes.txt" << "notes.txt";
    QTest::newRow("files too: a folder") << false << "Work" << "Work";
}

void TestFolderChooser::choose()
{
    QFETCH(bool, foldersOnly);
    QFETCH(QString, typed);
    QFETCH(QString, chosen);
    ChooserUser user(_dir->path(), typed);
    const QString result = browseForFolder(QStringLiteral("选择"), nullptr, foldersOnly);
    QVERIFY(user.sawChooser);
    QVERIFY(user.errorText.isEmpty());
    QVERIFY(!user.stayedOpen);
    // browseForFolder gives native separators, so on Windows "Work/name" comes back with
    // backslashes. browseForFile is compared without this conversion in chooseFile().
    QCOMPARE(result, QDir::toNativeSeparators(_dir->filePath(chosen)));
}

// OK on the unknown name raises the error box, which the handler answers; the chooser is then
// still visible and is cancelled, hence the empty result together with stayedOpen.
void TestFolderChooser::missingItemWithFilesShowsError()
{
    ChooserUser user(_dir->path(), QStringLiteral("missing"));
    QVERIFY(browseForFolder(QString(), nullptr, false).isEmpty());
    QCOMPARE(user.errorTitle, QString::fromUtf8("错误"));
    QCOMPARE(user.errorText, QString::fromUtf8("您选择的文件夹\"missing\"不存在！"));
    QVERIFY(user.stayedOpen);
}

void TestFolderChooser::chooseFile_data()
{
    QTest::addColumn<QString>("typed"); // null: the user cancels
    QTest::addColumn<QString>("chosen"); // relative to the temporary folder; empty: nothing chosen
    QTest::addColumn<bool>("stayedOpen");
    QTest::newRow("a file") << "notes.txt" << "notes.txt" << false;
    // OK on a folder only moves the chooser into it, so the dialog remains visible and the
    // handler's cancel leaves no result.
    QTest::newRow("a folder is entered, not chosen") << "Work" << QString() << true;
    QTest::newRow("cancelled") << QString() << QString() << false;
}

void TestFolderChooser::chooseFile()
{
    QFETCH(QString, typed);
    QFETCH(QString, chosen);
    QFETCH(bool, stayedOpen);
    ChooserUser user(_dir->path(), typed);
    const QString result = browseForFile(QStringLiteral("选择上传文件: "), nullptr);
    QVERIFY(user.sawChooser);
    QCOMPARE(user.stayedOpen, stayedOpen);
    // Paths come back with forward slashes, as QTemporaryDir::filePath() builds them.
    QCOMPARE(result, chosen.isEmpty() ? QString() : _dir->filePath(chosen));
}

void TestFolderChooser::chooseFiles_data()
{
    QTest::addColumn<QStringList>("names"); // relative to the temporary folder; none: the user cancels
    QTest::newRow("two files") << QStringList{"notes.txt", "report.txt"};
    QTest::newRow("cancelled") << QStringList();
}

// Uses its own handler because ChooserUser types a single name. The result must hold the files in
// the order they were given, and the cancelled row must give an empty list.
void TestFolderChooser::chooseFiles()
{
    QFETCH(QStringList, names);
    QFile report(_dir->filePath(QStringLiteral("report.txt")));
    // Opening for writing creates the second file on disk, next to the notes.txt from init().
    QVERIFY(report.open(QIODevice::WriteOnly));
    QStringList paths;
    for (const QString &name : names)
        paths << _dir->filePath(name);
    bool sawChooser = false;
    DialogAutoAnswer::Scope answer([&](QDialog *dialog) {
        auto *chooser = qobject_cast<QFileDialog *>(dialog);
        sawChooser = chooser != nullptr;
        if (chooser)
            gTestChooseFilesInFileDialog(chooser, paths);
        return QDialog::Rejected;
    });
    const QString title = QStringLiteral("选择上传文件: ");
    QCOMPARE(browseForFiles(title, nullptr), paths);
    QVERIFY(sawChooser);
    // The next choice of the same purpose opens where these were.
    QCOMPARE(QDir(gAppChooserStartFolder(title)).canonicalPath(),
             QDir(paths.isEmpty() ? _home.path() : _dir->path()).canonicalPath());
}

void TestFolderChooser::qtTextsInChinese()
{
    // A QTranslator takes itself off the application when destroyed, so each test that needs
    // Chinese texts installs its own.
    QTranslator translator;
    QVERIFY(gAppInstallQtTranslation(translator));
    QVERIFY(hasHan(QCoreApplication::translate("QFileDialog", "&Choose")));
    // Calendars take their month and day names from the default locale, not from the translation.
    const QLocale locale = QCalendarWidget().locale();
    QCOMPARE(locale.monthName(12), QStringLiteral("十二月"));
    // QLocale counts days from 1 for Monday to 7 for Sunday.
    QCOMPARE(locale.dayName(1, QLocale::ShortFormat), QStringLiteral("周一"));
    for (bool folders : {true, false}) {
        // The null name cancels the chooser, but only after its label and button texts are
        // recorded.
        ChooserUser user(_dir->path(), QString());
        if (folders)
            browseForFolder(QStringLiteral("选择"), nullptr, true);
        else
            browseForFile(QStringLiteral("选择"), nullptr);
        QCOMPARE(user.texts.size(), 3); // "Look in", choose or open, cancel
        for (const QString &text : qAsConst(user.texts))
            QVERIFY2(hasHan(text), qPrintable(text));
    }
}

// The chooser's own list writes a file's time in the application's language too, not in the
// system's ("16 Dec 2026").
void TestFolderChooser::fileListTimesInChinese()
{
    QTranslator translator;
    QVERIFY(gAppInstallQtTranslation(translator));
    QFile file(_dir->filePath(QStringLiteral("report.txt")));
    // The write is checked in full and the file closed before the chooser opens, so its
    // modification time no longer changes when it is compared below.
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(QByteArray(3000, 'x')) == 3000);
    file.close();
    for (bool folders : {true, false}) {
        QString time;
        bool timeFits = false;
        // The handler returns an int, so QVERIFY, which expands to a plain return, cannot be used
        // in it. Early exits leave time empty, and the comparison after the browse call then
        // fails.
        DialogAutoAnswer::Scope answer([&](QDialog *dialog) {
            auto *chooser = qobject_cast<QFileDialog *>(dialog);
            auto *details = chooser ? chooser->findChild<QTreeView *>(QStringLiteral("treeView")) : nullptr;
            if (!details)
                return QDialog::Rejected;
            chooser->setDirectory(_dir->path());
            QAbstractItemModel *files = details->model();
            // The file system model fills its rows in the background, so the list may be empty
            // right after setDirectory(). The wait runs the event loop for up to 10 seconds.
            if (!QTest::qWaitFor([&] { return files->rowCount(details->rootIndex()) > 0; }, 10000))
                return QDialog::Rejected;
            for (int row = 0; row < files->rowCount(details->rootIndex()); ++row) {
                // Indexes are taken from the view's own model and root, so they carry what the
                // user sees. Column 0 is the name and column 3 the modification time.
                if (files->index(row, 0, details->rootIndex()).data().toString() == QLatin1String("report.txt"))
                    time = files->index(row, 3, details->rootIndex()).data().toString();
            }
            // Shown whole.
            timeFits = details->header()->sectionSize(3) > details->fontMetrics().horizontalAdvance(time);
            return QDialog::Rejected;
        });
        // Passes false for foldersOnly, since the list has to contain report.txt.
        if (folders)
            browseForFolder(QStringLiteral("选择"), nullptr, false);
        else
            browseForFile(QStringLiteral("选择"), nullptr);
        QCOMPARE(time, QLocale().toString(QFileInfo(file).lastModified(), QLocale::ShortFormat));
        QVERIFY2(hasHan(time), qPrintable(time));
        QVERIFY(timeFits);
    }
}

void TestFolderChooser::fileListColumnsHoldTheirTexts_data()
{
    QTest::addColumn<bool>("folders");
    QTest::newRow("folder chooser") << true;
    QTest::newRow("file chooser") << false;
}

// The chooser's list shows a size of hundreds of MiB and the longest time of day whole, in
// the application's font, as the dialog opens.
void TestFolderChooser::fileListColumnsHoldTheirTexts()
{
    QFETCH(bool, folders);
    QTranslator translator;
    QVERIFY(gAppInstallQtTranslation(translator));
    // Kept because gAppInstallFonts() is there to change the application's font, which the other
    // tests share.
    const QFont font = QApplication::font();
    gAppInstallFonts();
    QFile big(_dir->filePath(QStringLiteral("big.bin")));
    // 400 << 20 is 419,430,400 bytes, or 400 MiB. resize() sets the length without the test
    // writing that much data.
    QVERIFY(big.open(QIODevice::WriteOnly) && big.resize(qint64(400) << 20));
    big.close();
    QFile old(_dir->filePath(QStringLiteral("old.txt")));
    QVERIFY(old.open(QIODevice::WriteOnly));
    // Two digits each for month, day, hour and minute make the text long. setFileTime() needs the
    // file to be open.
    QVERIFY(old.setFileTime(QDateTime(QDate(2000, 12, 28), QTime(23, 59)), QFileDevice::FileModificationTime));
    old.close();

    QStringList cut;
    int cells = 0;
    DialogAutoAnswer::Scope answer([&](QDialog *dialog) {
        auto *chooser = qobject_cast<QFileDialog *>(dialog);
        auto *details = chooser ? chooser->findChild<QTreeView *>(QStringLiteral("treeView")) : nullptr;
        if (!details)
            return QDialog::Rejected;
        chooser->setDirectory(_dir->path());
        // The column widths are to be measured as the opened dialog lays them out, and the wait
        // for exposure below can succeed only for a shown window.
        chooser->show();
        QAbstractItemModel *files = details->model();
        if (!QTest::qWaitForWindowExposed(chooser)
            || !QTest::qWaitFor([&] { return files->rowCount(details->rootIndex()) >= 3; }, 10000))
            return QDialog::Rejected;
        // Lets events already posted, such as pending layout work, run before the widths are read.
        QTest::qWait(0);
        // The room the style leaves a cell's text.
        const int margins = 2 * (details->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, details) + 1);
        const QFontMetrics metrics(details->font());
        for (int row = 0; row < files->rowCount(details->rootIndex()); ++row) {
            const QString name = files->index(row, 0, details->rootIndex()).data().toString();
            // Picks the one cell to measure in a row: column 1, the size, for big.bin; column 3,
            // the time, for old.txt; -1 skips the other entries.
            const int column = name == QLatin1String("big.bin") ? 1 : name == QLatin1String("old.txt") ? 3 : -1;
            if (column < 0)
                continue;
            ++cells;
            const QString text = files->index(row, column, details->rootIndex()).data().toString();
            const int room = details->header()->sectionSize(column) - margins;
            // Collects the text with both widths, for example "(98 px in 94)", so that a failure
            // names every cut cell at once.
            if (metrics.horizontalAdvance(text) > room)
                cut << QStringLiteral("%1 (%2 px in %3)").arg(text).arg(metrics.horizontalAdvance(text)).arg(room);
        }
        return QDialog::Rejected;
    });
    if (folders)
        browseForFolder(QStringLiteral("选择"), nullptr, false);
    else
        browseForFile(QStringLiteral("选择"), nullptr);
    // Put back before the two checks below, because a failing check returns at once and the tests
    // that follow would keep the changed font.
    QApplication::setFont(font);
    // Both cells must have been measured; otherwise an empty list of cut texts would pass although
    // the rows were never found.
    QCOMPARE(cells, 2);
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral(", "))));
}

void TestFolderChooser::startFolder_data()
{
    QTest::addColumn<QString>("earlierTitle"); // null: nothing chosen before
    QTest::addColumn<QString>("earlierChoice"); // relative to the temporary folder; "" cancels
    QTest::addColumn<bool>("removeWork");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("startsIn"); // relative to the temporary folder; "~": home
    const QString download = QStringLiteral("请选择下载文件存放目录: ");
    const QString upload = QStringLiteral("选择上传文件: ");
    QTest::newRow("nothing chosen before") << QString() << QString() << false << download << "~";
    QTest::newRow("same purpose: the folder chosen") << download << "Work" << false << download << "Work";
    // The named folder does not exist on disk, so the next chooser is expected in its parent,
    // written "." here.
    QTest::newRow("same purpose: where a new folder was named") << download << "New Folder" << false << download
                                                                << ".";
    QTest::newRow("same purpose, cancelled: home") << download << "" << false << download << "~";
    QTest::newRow("another purpose: home") << download << "Work" << false << QStringLiteral("请选择二维码存放目录: ")
                                           << "~";
    QTest::newRow("folder removed since: home") << download << "Work" << true << download << "~";
    QTest::newRow("file: the chosen file's folder") << upload << "Work/plan.txt" << false << upload << "Work";
}

// Runs up to two choosers in turn: the first makes the earlier choice, the second only opens and
// cancels, so that its first folder can be compared. The title is what ties the two to one
// purpose.
void TestFolderChooser::startFolder()
{
    QFETCH(QString, earlierTitle);
    QFETCH(QString, earlierChoice);
    QFETCH(bool, removeWork);
    QFETCH(QString, title);
    QFETCH(QString, startsIn);
    // The title's beginning selects the chooser: upload titles open the file chooser, the others
    // the folder chooser with folders only.
    const auto choose = [](const QString &chooserTitle) {
        return chooserTitle.startsWith(QStringLiteral("选择上传")) ? browseForFile(chooserTitle, nullptr)
                                                              : browseForFolder(chooserTitle, nullptr, true);
    };
    if (!earlierTitle.isNull()) {
        // A row's "" is an empty but non-null string, which ChooserUser would type; turning it
        // into a null string makes the user cancel. The block ends this handler before the second
        // chooser's is installed.
        ChooserUser earlier(_dir->path(), earlierChoice.isEmpty() ? QString() : earlierChoice);
        const QString chosen = choose(earlierTitle);
        // Confirms that the earlier step went as the row says, so a failed first choice is not
        // mistaken for a forgotten folder.
        QCOMPARE(chosen.isEmpty(), earlierChoice.isEmpty());
    }
    // Must come after the earlier choice, so that the remembered folder is one that no longer
    // exists.
    if (removeWork)
        QVERIFY(QDir(_dir->filePath(QStringLiteral("Work"))).removeRecursively());

    ChooserUser user(_dir->path(), QString());
    choose(title);
    QVERIFY(user.sawChooser);
    // For "Work/plan.txt" the row expects "Work": the remembered place is the folder holding the
    // file. A "." resolves to the temporary folder itself once made canonical.
    const QString expected = startsIn == QLatin1String("~") ? _home.path() : _dir->filePath(startsIn);
    QCOMPARE(user.openedIn, QDir(expected).canonicalPath());
}

void TestFolderChooser::startFolderKeptInTheUserSettings()
{
    const QString title = QStringLiteral("请选择新的同步盘目录: ");
    {
        ChooserUser earlier(_dir->path(), QStringLiteral("Work"));
        QVERIFY(!browseForFolder(title, nullptr, true).isEmpty());
    }
    // In the per-user settings file, for later runs to read.
    QSettings stored(QSettings::IniFormat, QSettings::UserScope, QString::fromLatin1(AppSettings::OrganizationName),
                     QString::fromLatin1(AppSettings::ApplicationName));
    // Makes sure the values read next come from the sandbox and not from the real user's settings.
    QVERIFY(stored.fileName().startsWith(_sandbox->path()));
    stored.beginGroup(QStringLiteral("ChooserFolders"));
    // The key is the title without its trailing space, inside the group ChooserFolders; the value
    // is the chosen folder's path.
    QCOMPARE(stored.value(title.trimmed()).toString(), _dir->filePath(QStringLiteral("Work")));
    // Not in the process: with another user's settings the chooser opens at home.
    _sandbox = std::make_unique<TestSettingsSandbox>();
    // The temporary folder is unchanged and still holds Work, so opening at home cannot be
    // explained by a removed folder.
    ChooserUser user(_dir->path(), QString());
    browseForFolder(title, nullptr, true);
    QCOMPARE(user.openedIn, QDir(_home.path()).canonicalPath());
}

// Supplies main(), which creates the application object before the test object. The moc output is
// included below because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_MAIN(TestFolderChooser)
#include "tst_folderchooser.moc"
