/*
 * Creates an external link in two requests and then shows it. okSlot() sends the first through
 * CreateOutChainModel; the new id goes to getCreatedChainDetail(), and the details it fetches go
 * to showChainDetail(), which turns to page 1. _createdId separates the two steps, so a failed
 * detail request is repeated without creating a second link. isBusy() covers both requests and,
 * together with the note's length, decides whether the OK button is enabled.
 */
#include "CreateOutChainDialog.h"

#include "BaseMessageBox.h"
#include "ChainCode.h"
#include "CreateOutChainModel.h"
#include "FolderChooser.h"
#include "GetOutChainDetail.h"
#include "ItemPath.h"
#include "OutChainText.h"
#include "OutChainTextEdit.h"
#include "QRCode.h"
#include "ShareWindows.h"
#include "ui_CreateOutChainWidget.h"

#include <QClipboard>
#include <QDebug>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMouseEvent>

namespace {
constexpr int kQrSide = 140;
constexpr int kLogoSide = 30;
const char *const kTooLongNote = "备注不能超过150个字";
} // namespace

// Backslashes are taken out of the title once, here, so the request, the copied text, the mail and
// the picture's file name all use the same form: "a\b" becomes "ab".
CreateOutChainDialog::CreateOutChainDialog(const QString &title, const QStringList &fileIds,
                                           const QStringList &folderIds, QWidget *parent)
    : BaseDialog(parent)
    , _ui(std::make_unique<Ui::CreateOutChainWidget>())
    , _title(QString(title).remove(QLatin1Char('\\')))
    , _fileIds(fileIds)
    , _folderIds(folderIds)
{
    gAppInitShareResources();
    setTitle(QStringLiteral("外链"));
    _ui->setupUi(addFormHolder());
    setTitleBarBackground(QStringLiteral(":/images/base/frame/frame_titlebar.png"));
    resize(650, 450);

    _ui->chainCodeTip->hide();
    _ui->stackedWidget->setCurrentIndex(0);
    _ui->_chainCode->setText(generateChainCode());
    // The code is made once per dialog and cannot be edited, so a new try after a failure sends
    // the same one.
    _ui->_chainCode->setEnabled(false);

    connect(_ui->_cancel_btn, &QPushButton::clicked, this, &CreateOutChainDialog::cancelSlot);
    connect(_ui->_cancel_btn_2, &QPushButton::clicked, this, &CreateOutChainDialog::cancelSlot);
    connect(_ui->_ok_btn, &QPushButton::clicked, this, &CreateOutChainDialog::okSlot);
    connect(_ui->_copyUrlAndCode_btn, &QPushButton::clicked, this, &CreateOutChainDialog::copyUrlAndCode);
    connect(_ui->_sendMail_btn, &QPushButton::clicked, this, &CreateOutChainDialog::sendMail);
    connect(_ui->textEdit, &OutChainTextEdit::toMuchNote, this, &CreateOutChainDialog::hideWarningMsg);
}

CreateOutChainDialog::~CreateOutChainDialog()
{
    // The note field goes with the base class, after this dialog's own members: losing the
    // focus then shows its hint, whose change must not reach the half-destroyed dialog.
    disconnect(_ui->textEdit, nullptr, this, nullptr);
    // The fetcher has no parent: it ends with the dialog, and with it any reply still due.
    delete _detailFetch.data();
}

void CreateOutChainDialog::cancelSlot()
{
    close();
}

// A fetcher counts as a running request for as long as _detailFetch points to it, so the handlers
// must clear the pointer before they ask.
bool CreateOutChainDialog::isBusy() const
{
    return (_createClient && _createClient->isCreating()) || _detailFetch;
}

void CreateOutChainDialog::requestEnded()
{
    // A failed request does not enable the button by itself: the note may have grown too long in
    // the meantime.
    _ui->_ok_btn->setEnabled(!_ui->textEdit->isNoteTooLong() && !isBusy());
}

void CreateOutChainDialog::okSlot()
{
    if (_ui->textEdit->isNoteTooLong()) {
        _ui->_warningLabel->setText(QString::fromUtf8(kTooLongNote));
        return;
    }
    if (isBusy())
        return;
    // Disabled before the request starts, because create() can report a failure before it returns,
    // and requestEnded() must then have the last word.
    _ui->_ok_btn->setEnabled(false);
    if (!_createdId.isEmpty()) {
        // The link exists already; only its details are missing.
        getCreatedChainDetail(_createdId);
        return;
    }
    // Made at the first press and kept for later tries, so its signals are connected only once.
    if (!_createClient) {
        _createClient = new CreateOutChainModel(this);
        connect(_createClient, &CreateOutChainModel::createFinished, this, &CreateOutChainDialog::getCreatedChainDetail);
        connect(_createClient, &CreateOutChainModel::createFailed, this, &CreateOutChainDialog::requestEnded);
    }
    // The field can hold its hint as ordinary text. Removing it makes an untouched field send an
    // empty note.
    const QString note = _ui->textEdit->toPlainText().trimmed().remove(OutChainTextEdit::hintText());
    // The box counts from 0 and the request from 1: the first entry sends 1 (permanent), the
    // second 2 (thirty days).
    const int expireType = _ui->comboBox->currentIndex() + 1;
    _createClient->create(_title, _fileIds, _folderIds, _ui->_chainCode->text().trimmed(), note, expireType);
}

void CreateOutChainDialog::getCreatedChainDetail(const QString &linkId)
{
    // Kept before the details are asked for: if they fail, the next press of OK comes straight
    // back here with this id.
    _createdId = linkId;
    if (_detailFetch)
        _detailFetch->deleteLater();
    _detailFetch = new GetOutChainDetail(linkId);
    connect(_detailFetch, &GetOutChainDetail::getDetailFinished, this, &CreateOutChainDialog::showChainDetail);
    connect(_detailFetch, &GetOutChainDetail::getDetailFailed, this, [this] {
        // Deleted later: the fetcher is still inside its own signal.
        if (_detailFetch)
            _detailFetch->deleteLater();
        // deleteLater() leaves the pointer set until the event loop runs. Without this line
        // isBusy() would still be true in requestEnded() and the button would stay disabled.
        _detailFetch.clear();
        requestEnded();
    });
    _detailFetch->getDetail();
}

void CreateOutChainDialog::showChainDetail(const QVariant &chainInfo)
{
    // The fetcher is still emitting its signal here, so it is deleted later, but the pointer is
    // cleared now to end the busy state.
    if (_detailFetch) {
        _detailFetch->deleteLater();
        _detailFetch.clear();
    }
    const QVariantMap map = chainInfo.toMap();
    _ui->stackedWidget->setCurrentIndex(1);
    setTitle(_title);
    _ui->_statusLabel->setText(gAppDecodedLinkText(map.value(QStringLiteral("status"))));
    _ui->_chainUrl->setText(map.value(QStringLiteral("chain_url")).toString());
    _ui->_chainCode_2->setText(map.value(QStringLiteral("chain_code")).toString());
    const QString note = gAppDecodedLinkText(map.value(QStringLiteral("note")));
    // Plain text: a note is the user's words, never markup.
    _ui->_noteTextEdit->setPlainText(note.isEmpty() ? QStringLiteral("暂无备注") : note);
    _ui->_downloadChainCode->setText(QStringLiteral(
        "<a href='0'><span style='color:#2673c5;text-decoration:none;'>下载二维码</span></a>"));
    // Dropping the old connection first keeps it single if details are shown again; two would run
    // the save twice for one click.
    disconnect(_ui->_downloadChainCode, &QLabel::linkActivated, this, &CreateOutChainDialog::saveQRCode);
    connect(_ui->_downloadChainCode, &QLabel::linkActivated, this, &CreateOutChainDialog::saveQRCode);
    showQRCode(map.value(QStringLiteral("chain_url")).toString());
}

void CreateOutChainDialog::showQRCode(const QString &address)
{
    // Child labels left from an earlier code are removed first, so that nothing stacks up over the
    // new picture.
    qDeleteAll(_ui->_qrlabel->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly));
    if (!generateQRCode(address, &_qrImage)) {
        // saveQRCode() tests for this null image and does nothing, so an empty label is never
        // saved.
        _qrImage = QImage();
        _ui->_qrlabel->clear();
        return;
    }
    // Only the shown copy is scaled to 140 by 140. saveQRCode() grabs the label, so the file shows
    // the code as displayed, logo included.
    _ui->_qrlabel->setPixmap(QPixmap::fromImage(_qrImage).scaled(kQrSide, kQrSide, Qt::IgnoreAspectRatio));
    gAppAddQrLogo(_ui->_qrlabel, kQrSide, kLogoSide);
}

void CreateOutChainDialog::copyUrlAndCode()
{
    QGuiApplication::clipboard()->setText(
        gAppLinkCopyText(_title, _ui->_chainUrl->text().trimmed(), _ui->_chainCode_2->text().trimmed()));
    runModalStep([this] {
        BaseMessageBox::showMessage(QStringLiteral("复制成功！"), QString(), QStringLiteral("确 定"), QString(), QString(),
                                    0, this);
    });
}

void CreateOutChainDialog::sendMail()
{
    const QUrl mail = gAppLinkMailUrl(_title, _ui->_chainUrl->text().trimmed(), _ui->_chainCode_2->text().trimmed());
    if (!QDesktopServices::openUrl(mail))
        runModalStep([this] { BaseMessageBox::information(QStringLiteral("邮件发送失败，请安装邮件客户端！"), this); });
}

void CreateOutChainDialog::saveQRCode(const QString &)
{
    if (_qrImage.isNull())
        return;
    QString folder;
    // An empty folder means there is nowhere to save, and a false result from runModalStep() ends
    // the slot as well. Both are checked before the dialog's members are used again.
    if (!runModalStep([&folder, this] { folder = browseForFolder(QStringLiteral("请选择二维码存放目录: "), this, true); })
        || folder.isEmpty())
        return;
    const QString path = gAppJoinName(folder, gAppSafeQrFileName(_title) + QStringLiteral(".jpg"));
    if (path.isEmpty()) {
        qWarning() << "QR code: no file name for the title" << _title;
        return;
    }
    // Saved even when the window is closing meanwhile: the user chose the folder for it.
    if (!_ui->_qrlabel->grab().save(path, "JPG") || closeHeldBack())
        return;
    runModalStep([this] {
        BaseMessageBox::showMessage(QStringLiteral("保存二维码成功！"), QString(), QStringLiteral("确 定"), QString(),
                                    QString(), 0, this);
    });
}

// Handles both directions despite its name: true shows the warning and blocks OK, false clears it
// and enables OK unless a request is running.
void CreateOutChainDialog::hideWarningMsg(bool tooLong)
{
    if (tooLong) {
        _ui->_ok_btn->setEnabled(false);
        _ui->_warningLabel->setText(QString::fromUtf8(kTooLongNote));
        return;
    }
    _ui->_ok_btn->setEnabled(!isBusy());
    _ui->_warningLabel->clear();
}

void CreateOutChainDialog::takeFocusFromNote()
{
    if (_ui->textEdit->hasFocus())
        _ui->textEdit->clearFocus();
}

// Presses on the form's labels and empty space are not taken by them and reach the dialog;
// the widgets that take a press take the focus too.
bool CreateOutChainDialog::event(QEvent *e)
{
    // The press is only observed: it still goes on to the base class.
    if (e->type() == QEvent::MouseButtonPress)
        takeFocusFromNote();
    return BaseDialog::event(e);
}
