/*
 * Drives the real dialogs and models against a running devserver, with one sign-in for the sender
 * and one for the receiver. The picker's signal supplies the item lists that SessionModel sends.
 * The message is then fetched straight from the server and recognised by its attachment names, and
 * its folder entry opens the browser dialog. The steps build on each other, so a failure in one
 * ends the test.
 */
#include "AddressBarButton.h"
#include "AddressBarWidget.h"
#include "ChatAttachmentInfo.h"
#include "CloudResourceListModel.h"
#include "DemoAccounts.h"
#include "DialogAutoAnswer.h"
#include "FileDialogChoice.h"
#include "FileSystemHelpers.h"
#include "ItemDataRoles.h"
#include "SelectCloudFileDialog.h"
#include "SendToListView.h"
#include "SessionFixture.h"
#include "SessionModel.h"
#include "TransferSessionObjects.h"
#include "ViewChatFileDelegate.h"
#include "ViewChatFileDialog.h"
#include "ViewChatFileModel.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

namespace {

using namespace DemoAccounts;

// An upper limit for each wait, not a delay: the QTRY macros go on as soon as their condition
// holds.
const int kWaitMs = 60000;
const char kPartnerAccount[] = "colleague14"; // 张伟

QString key(const char *text)
{
    return QString::fromUtf8(text);
}

// Joins name and extension with a dot, or gives the bare name where there is no extension, as for
// a folder. Both the message lookup and the expected name of the saved file rely on it.
QString nameOf(const QVariantMap &item)
{
    const QString ext = item.value(QStringLiteral("ext_type")).toString();
    return item.value(QStringLiteral("name")).toString() + (ext.isEmpty() ? QString() : QLatin1Char('.') + ext);
}

// Answers the folder chooser with a folder and keeps the boxes' texts.
class Answers
{
public:
    explicit Answers(QString folder)
        : _folder(std::move(folder))
        , _scope([this](QDialog *dialog) { return answer(dialog); })
    {
    }
    QStringList boxes;

private:
    // A file chooser is a QDialog too, so it has to be recognised first. What remains is taken as
    // a message box: its text is kept and it is answered with 0.
    int answer(QDialog *dialog)
    {
        if (auto *chooser = qobject_cast<QFileDialog *>(dialog)) {
            gTestChooseInFileDialog(chooser, _folder);
            return QDialog::Rejected;
        }
        boxes << SessionFixture::messageText(dialog);
        return 0;
    }

    QString _folder;
    // Declared last, so it is built after and destroyed before the folder and the box list that
    // its callback uses. The callback holds this, so an Answers object must stay where it was
    // created.
    DialogAutoAnswer::Scope _scope;
};

} // namespace

// The chat files from end to end against one devserver: demo picks two files and a folder of
// his own disk and sends them into his chat with 张伟; 张伟 reads the message with its three
// attachments, opens the folder in the browser and saves one of its files, a copy of the
// server's.
class TestChatFilesEnd2End : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void pickSendBrowseAndSave();

private:
    SessionFixture _fixture;
};

void TestChatFilesEnd2End::initTestCase()
{
    // Types like these must be known to the meta-object system before a queued signal or a
    // QSignalSpy can carry them.
    qRegisterMetaType<HTTPErrorSP>();
    qRegisterMetaType<AbstractHTTPRequestItemModelWP>();
    // Each sign-in makes the session's transfer queue, as the client's start-up arranges.
    gAppRegisterTransferSessionObjects();
    QVERIFY(_fixture.startServer());
}

void TestChatFilesEnd2End::pickSendBrowseAndSave()
{
    QVERIFY(_fixture.signInAs(DemoUser));

    // Demo picks from his sync disk: its first two files and the folder 照片.
    SelectCloudFileDialog picker(QModelIndex(), 3);
    auto *list = picker.findChild<SendToListView *>(QStringLiteral("_cloudListView"));
    auto *model = qobject_cast<CloudResourceListModel *>(list->model());
    // Both spies exist before show(), so the first listing cannot finish unseen and the counts of
    // 1 and 2 below stay exact.
    QSignalSpy listed(model, &AbstractHTTPRequestItemModel::modelDidFinishLoad);
    QSignalSpy sent(&picker, &SelectCloudFileDialog::sendFolderAndFiles);
    picker.show();
    QTRY_COMPARE_WITH_TIMEOUT(listed.count(), 1, kWaitMs);
    // Searches the rows loaded at that moment and gives an invalid index when no row has the text.
    // It must be called after the listing in question has finished.
    const auto rowNamed = [&](const QString &text) {
        for (int row = 0; row < model->rowCount(); ++row) {
            if (model->index(row, 0).data().toString() == text)
                return model->index(row, 0);
        }
        return QModelIndex();
    };
    list->setCurrentIndex(rowNamed(QStringLiteral("同步盘")));
    // Return opens the sync disk and starts a second listing. Its rows may be looked up only once
    // the count reaches 2.
    QTest::keyClick(list, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(listed.count(), 2, kWaitMs);
    QModelIndexList chosen{rowNamed(QStringLiteral("照片"))};
    for (int row = 0; row < model->rowCount() && chosen.size() < 3; ++row) {
        if (!model->index(row, 0).data(ItemDataRole::CloudIsFolder).toBool())
            chosen << model->index(row, 0);
    }
    QCOMPARE(chosen.size(), 3);
    // An unknown name would still put an invalid index into the list and leave the size at 3, so
    // the folder is checked separately.
    QVERIFY(chosen.first().isValid());
    QStringList names;
    for (const QModelIndex &index : chosen) {
        // The Select flag adds to the selection, so the rows chosen earlier stay selected.
        list->selectionModel()->select(index, QItemSelectionModel::Select);
        names << nameOf(index.data(ItemDataRole::RowMap).toMap());
    }
    picker.findChild<QPushButton *>(QStringLiteral("_addsharerButton"))->click();
    picker.findChild<QPushButton *>(QStringLiteral("_sureButton"))->click();
    QCOMPARE(sent.count(), 1);

    // ... and sends them into his chat with 张伟 (files before folders, as the chat sends them).
    SessionModel chat;
    const QString partner = key(ChatFilesPartnerId);
    chat.setSessionMap({{QStringLiteral("id"), partner}});
    chat.loadMessages(partner, 0, false, false, 0);
    QTRY_VERIFY_WITH_TIMEOUT(!chat.isBusy(), kWaitMs);
    const QVariantList arguments = sent.first();
    // The signal's argument 2 goes in ahead of its argument 1. Passing them in the signal's own
    // order would swap the two lists.
    chat.sendMessage(QString(), arguments.at(2).toList(), arguments.at(1).toList(), false, arguments.at(0).toInt());
    // The message must be through before the next sign-in replaces the user.
    QTRY_VERIFY_WITH_TIMEOUT(!chat.isBusy(), kWaitMs);

    // 张伟 reads the message with the three items.
    QVERIFY(_fixture.signInAs(kPartnerAccount));
    const QVariantMap page = _fixture.server().signedJson(
        "GET", QStringLiteral("/pda/%1/message/user/%2?order_id=-1&page_size=20").arg(partner, key(DemoUserId)), {},
        key(kPartnerAccount), key(Password), key(MainCompanyId));
    QVariantMap message;
    QVariantMap folder;
    // Finds the message by comparing sorted name lists, since the server may return attachments in
    // another order. The loop does not stop at a match, so of several matching messages the last
    // one in the page is used.
    for (const QVariant &element : page.value(QStringLiteral("messages")).toList()) {
        QStringList attached;
        QVariantMap candidate;
        for (const QVariant &item : element.toMap().value(QStringLiteral("attachment")).toList()) {
            attached << nameOf(item.toMap());
            if (item.toMap().value(QStringLiteral("type")).toString() == QLatin1String("folder"))
                candidate = item.toMap();
        }
        std::sort(attached.begin(), attached.end());
        QStringList expected = names;
        std::sort(expected.begin(), expected.end());
        if (attached == expected) {
            message = element.toMap();
            folder = candidate;
        }
    }
    QVERIFY2(!message.isEmpty(), qPrintable(names.join(QLatin1Char(','))));
    QCOMPARE(message.value(QStringLiteral("from_user_id")).toString(), key(DemoUserId));

    // He opens the folder in the browser and saves its first file.
    const QStringList info = gAppBuildAttachmentInfo(folder, message.value(QStringLiteral("id")).toString(), QString(),
                                                     key(DemoUserId), QString());
    // Declared before the answers and the browser, so the directory is removed only after both are
    // gone.
    QTemporaryDir target;
    Answers answers(target.path());
    ViewChatFileDialog browser(info, folder);
    auto *rows = browser.findChild<ViewChatFileModel *>();
    auto *view = browser.findChild<QListView *>(QStringLiteral("_cloudListView"));
    browser.show();
    // Both conditions are needed: an empty model that is not loading may simply not have started
    // yet.
    QTRY_VERIFY_WITH_TIMEOUT(rows->rowCount() > 0 && !rows->isLoading(), kWaitMs);
    QCOMPARE(browser.findChild<AddressBarWidget *>()->buttonRow()->pathList(), QStringList{QStringLiteral("照片")});
    // Skips leading folders to reach the first file. With no file in the folder the index ends at
    // rowCount, which the check after the loop catches.
    int fileRow = 0;
    while (fileRow < rows->rowCount() && rows->index(fileRow).data(ItemDataRole::CloudIsFolder).toBool())
        ++fileRow;
    QVERIFY(fileRow < rows->rowCount());
    const QModelIndex file = rows->index(fileRow);
    // The button is an area of the row, not a widget, so the click goes to the viewport at the
    // rectangle's centre. visualRect already gives viewport coordinates.
    const QRect button = ViewChatFileDelegate::buttonRect(view->visualRect(file));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, button.center());
    // Compares the whole list, so an additional box, such as an error, fails the test too.
    QTRY_COMPARE_WITH_TIMEOUT(answers.boxes, QStringList{QStringLiteral("下载成功")}, kWaitMs);
    const QString saved = QDir(target.path()).filePath(nameOf(file.data(ItemDataRole::RowMap).toMap()));
    // Compares the checksum of the bytes on disk with the one the server listed for that row, so a
    // truncated or mixed-up download is noticed even after the success box.
    QCOMPARE(QString::fromLatin1(gAppFileChecksum(saved)), file.data(ItemDataRole::CloudChecksum).toString());
}

QTEST_MAIN(TestChatFilesEnd2End)
#include "tst_chatfilesend2end.moc"
