#include "DialogAutoAnswer.h"
#include "FileChooser.h"
#include "FolderChooser.h"

#include <QtTest>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>

// Plays the user of the folder chooser through the dialog seam: opens a folder, types a
// name, presses OK, and notes any error box and whether the chooser stayed open.
class ChooserUser
{
public:
    ChooserUser(const QString &folder, const QString &typed)
        : _folder(folder)
        , _typed(typed)
        , _scope([this](QDialog *dialog) { return answer(dialog); })
    {
    }

    QString errorText;
    QString errorTitle;
    bool stayedOpen = false;
    bool sawChooser = false;

private:
    int answer(QDialog *dialog)
    {
        if (auto *box = qobject_cast<QMessageBox *>(dialog)) {
            errorText = box->text();
            errorTitle = box->windowTitle();
            return QDialog::Accepted;
        }
        auto *chooser = qobject_cast<QFileDialog *>(dialog);
        if (!chooser)
            return QDialog::Rejected;
        sawChooser = true;
        if (_typed.isNull())
            return QDialog::Rejected; // the user cancels
        chooser->setDirectory(_folder);
        auto *nameEdit = chooser->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        if (!nameEdit)
            return QDialog::Rejected;
        nameEdit->setText(_typed);
        dialog->accept(); // what the OK button does
        if (dialog->isVisible())
            stayedOpen = true;
        return QDialog::Rejected;
    }

    QString _folder;
    QString _typed;
    DialogAutoAnswer::Scope _scope;
};

class TestFolderChooser : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void choose_data();
    void choose();
    void missingItemWithFilesShowsError();
    void chooseFile_data();
    void chooseFile();

private:
    std::unique_ptr<QTemporaryDir> _dir;
};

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

void TestFolderChooser::chooseFile_data()
{
    QTest::addColumn<QString>("typed"); // null: the user cancels
    QTest::addColumn<QString>("chosen"); // relative to the temporary folder; empty: nothing chosen
    QTest::addColumn<bool>("stayedOpen");
    QTest::newRow("a file") << "notes.txt" << "notes.txt" << false;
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
    QCOMPARE(result, chosen.isEmpty() ? QString() : _dir->filePath(chosen));
}

QTEST_MAIN(TestFolderChooser)
#include "tst_folderchooser.moc"
