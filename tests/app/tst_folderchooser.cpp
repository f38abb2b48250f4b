/*
 * Drives browseForFolder() through its modal dialog and checks the path it returns and the error
 * box it may show. Each test builds a ChooserUser first, which queues its answer; the call then
 * blocks in the dialog's event loop, and that loop runs the answer. Once the call returns, the
 * test reads what the ChooserUser noted.
 */
#include "FolderChooser.h"

#include <QtTest>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>

// Plays the user of the folder chooser: once it is up, opens a folder, types a name,
// presses OK, and notes any error box and whether the chooser stayed open.
class ChooserUser : public QObject
{
public:
    ChooserUser(const QString &folder, const QString &typed)
        : _folder(folder), _typed(typed)
    {
        // A zero timer fires only once an event loop runs, here the chooser's own, so this object
        // must exist before browseForFolder() is called.
        QTimer::singleShot(0, this, &ChooserUser::answer);
    }

    QString errorText;
    QString errorTitle;
    bool stayedOpen = false;

private:
    void answer()
    {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        // The folder is set before the name because a relative name is resolved against the
        // dialog's current directory.
        dialog->setDirectory(_folder);
        // This object name belongs to Qt's own widget dialog; a native chooser has no such child.
        auto *nameEdit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QVERIFY(nameEdit);
        nameEdit->setText(_typed);
        // An error box runs its own loop inside accept(): note it and close it.
        QTimer::singleShot(0, this, [this] {
            // With no box open the cast gives null and both texts stay empty, which choose()
            // checks.
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                errorText = box->text();
                errorTitle = box->windowTitle();
                box->accept();
            }
        });
        // QFileDialog makes accept() protected; through QDialog it is public, and the virtual call
        // still reaches the override.
        static_cast<QDialog *>(dialog)->accept(); // what the OK button does
        // Still visible means the entry was refused; without reject() the blocked
        // browseForFolder() would not return.
        if (dialog->isVisible()) {
            stayedOpen = true;
            dialog->reject();
        }
    }

    QString _folder;
    QString _typed;
};

class TestFolderChooser : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void choose_data();
    void choose();
    void missingItemWithFilesShowsError();

private:
    std::unique_ptr<QTemporaryDir> _dir;
};

// Runs before each test function and each data row; replacing _dir deletes the former folder with
// its content.
void TestFolderChooser::init()
{
    _dir = std::make_unique<QTemporaryDir>();
    QVERIFY(_dir->isValid());
    QVERIFY(QDir().mkpath(_dir->filePath(QStringLiteral("Work"))));
    QFile file(_dir->filePath(QStringLiteral("notes.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
}

void TestFolderChooser::choose_data()
{
    QTest::addColumn<bool>("foldersOnly");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("chosen"); // relative to the temporary folder; "-" means cancelled
    QTest::newRow("folders only: existing folder") << true << "Work" << "Work";
    // Neither this name nor "Work/name" exists after init(): with foldersOnly set, a missing name
    // is returned, not refused.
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
    QVERIFY(user.errorText.isEmpty());
    QVERIFY(!user.stayedOpen);
    QCOMPARE(result, QDir::toNativeSeparators(_dir->filePath(chosen)));
}

void TestFolderChooser::missingItemWithFilesShowsError()
{
    ChooserUser user(_dir->path(), QStringLiteral("missing"));
    QVERIFY(browseForFolder(QString(), nullptr, false).isEmpty());
    QCOMPARE(user.errorTitle, QString::fromUtf8("错误"));
    QCOMPARE(user.errorText, QString::fromUtf8("您选择的文件夹\"missing\"不存在！"));
    QVERIFY(user.stayedOpen);
}

QTEST_MAIN(TestFolderChooser)
#include "tst_folderchooser.moc"
