#pragma once

#include "CloudItemListModel.h"

#include <QStringList>
#include <QVariantMap>

// One level of a folder that arrived as a chat attachment: the folder rows, then the file rows,
// as CloudItemListModel shows them. The folder is listed from the circle of a discussion's
// message, from the user's own disk when the user sent it, and otherwise as a folder received
// from its sender.
class ViewChatFileModel : public CloudItemListModel
{
    Q_OBJECT
public:
    // descriptor: the attachment's nine fields (ChatAttachmentInfo.h).
    explicit ViewChatFileModel(QStringList descriptor, QObject *parent = nullptr);

    void setFolderId(const QString &folderId) { _folderId = folderId; }
    QString folderId() const { return _folderId; }
    // The chat message's record: its "is_from_group" says the folder lies on a circle disk.
    void setMessageRecord(const QVariantMap &record) { _messageRecord = record; }

    using CloudItemListModel::load;
    // Lists the folder set last; does nothing while a listing is under way (the browser
    // disables its navigation meanwhile). append is not used.
    void load(int cachePolicy, bool append);

    // Adds the folder icon, the thumbnails, the item id and the tool tip a delegate shows.
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // The id the server knows an item by: "remote_id" where the record has it, else "id".
    static QString itemId(const QVariantMap &item);
    // The request path of the folder set last.
    QString listingPath() const;

protected slots:
    void requestDidFinishLoad(const HTTPRequestSP &request) override;

private:
    QString descriptorField(int field) const { return _descriptor.value(field); }

    QString _folderId = QStringLiteral("-1");
    const QStringList _descriptor;
    QVariantMap _messageRecord;
};
