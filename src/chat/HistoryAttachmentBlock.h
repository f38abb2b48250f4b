#pragma once

#include "FileTransferTask.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

class QPushButton;
class UserDatabase;

// One attachment of a history message as a framed block with the actions the viewer may take on
// it: preview or browse, open the downloaded copy's folder, "另存为", "转存" and "更新文件".
// The chat core's buttons do their own work from the nine-field descriptor the block gives them;
// "转存" is a plain button whose clicks the history view handles (dumpButton()).
class HistoryAttachmentBlock : public QWidget
{
    Q_OBJECT
public:
    struct Context {
        QString currentUserId;
        uint chatType = 0;                // 10 and 11: groups whose members follow a circle or an organisation
        QString circleId;                 // the chat's circle, empty without one
        UserDatabase *database = nullptr; // where earlier downloads are looked up; null: nothing downloaded
    };

    // position: the block's index among the message's count attachments (its border joins them).
    HistoryAttachmentBlock(const QVariantMap &message, const QVariantMap &attachment, int position, int count,
                           const Context &context, QWidget *parent = nullptr);
    ~HistoryAttachmentBlock() override;

    // The nine fields the buttons were given (FieldCount empty ones for a deleted item).
    QStringList info() const;
    // "转存", or null when the block has none.
    QPushButton *dumpButton() const;

    // The style of the block's border by its position among count blocks.
    static QString borderStyle(int position, int count);
    // The preview button's tool tip.
    static QString previewToolTip(bool isFile, const QString &extension);

signals:
    void previewFileFromBtn(const QString &fileId, const QString &name, qint64 size, bool noCircle);
    void fileDownloadFailed(const FileTransferTask &task);
    void updateToCloudDiskReturnSignal(const QString &error);

private:
    void buildDeleted();
    void buildItem(const QVariantMap &message, const QVariantMap &attachment, const Context &context);

    QStringList _info;
    QPushButton *_dumpButton = nullptr;
};
