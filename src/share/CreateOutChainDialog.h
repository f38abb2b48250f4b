#pragma once

#include "BaseDialog.h"

#include <QImage>
#include <QPointer>
#include <QStringList>
#include <QVariant>

#include <memory>

class CreateOutChainModel;
class GetOutChainDetail;

namespace Ui {
class CreateOutChainWidget;
}

// Turns the chosen files and folders into an external link protected by a four-letter code.
// Page 0 asks for the validity and a note; "生成" creates the link and, once its details
// arrive, page 1 shows its address, code, note and QR code, with copy, mail and save.
class CreateOutChainDialog : public BaseDialog
{
    Q_OBJECT
public:
    CreateOutChainDialog(const QString &title, const QStringList &fileIds, const QStringList &folderIds,
                         QWidget *parent = nullptr);
    ~CreateOutChainDialog() override;

protected slots:
    void cancelSlot();
    void okSlot();
    void copyUrlAndCode();
    void sendMail();
    void getCreatedChainDetail(const QString &linkId);
    void showChainDetail(const QVariant &chainInfo);
    void saveQRCode(const QString &link);
    void hideWarningMsg(bool tooLong);

protected:
    bool event(QEvent *e) override;

private:
    bool isBusy() const;
    void requestEnded();
    void takeFocusFromNote();
    void showQRCode(const QString &address);

    std::unique_ptr<Ui::CreateOutChainWidget> _ui;
    CreateOutChainModel *_createClient = nullptr;
    QString _title;
    QStringList _fileIds;
    QStringList _folderIds;
    // Set once the server created the link: a later press only fetches its details again.
    QString _createdId;
    QPointer<GetOutChainDetail> _detailFetch;
    QImage _qrImage;
};
