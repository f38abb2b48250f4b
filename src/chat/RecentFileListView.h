#pragma once

#include "FileTransferTask.h"

#include <QList>
#include <QListView>
#include <QString>

class ActionResultTip;
class UserDatabase;

// The rows of a RecentFileModel: per attachment a large type icon that previews or browses it,
// its name, time, size and sender, and - only while the pointer is over the row - its actions
// ("打开所在文件夹", "另存为", "转存"). Results of copies and downloads show in a short tip.
class RecentFileListView : public QListView
{
    Q_OBJECT
public:
    explicit RecentFileListView(QWidget *parent = nullptr);
    ~RecentFileListView() override;

    // The chat was opened again: no row's actions are known or shown.
    void clearActionWidgets();
    void setHoveredRow(int row);
    int hoveredRow() const;
    // The database earlier downloads are looked up in; empty (default): the signed-in user's.
    void setDatabasePath(const QString &path);
    // A model reset takes the rows and their widgets along.
    void reset() override;

public slots:
    // Connected by the window that owns the chat's session model, which does the copy.
    void saveFileToCloudDiskReturnSlot(const QString &text, const QString &error = QString());

signals:
    // item id, kind (0 file, 1 folder), whether the item comes from a chat without circle
    void saveFileToCloudDiskSignal(QString itemId, int kind, bool shared);
    void previewFileFromIM(QString fileId, QString name, qint64 size, bool noCircle);

protected:
    bool event(QEvent *e) override;

protected slots:
    void rowsInserted(const QModelIndex &parent, int first, int last) override;
    void saveToCloudDisk();
    void hideActionResultTip();
    void fileDownloadFailedSlot(const FileTransferTask &task);
    void previewFileSlot(const QString &fileId, const QString &name, qint64 size, bool noCircle);

private:
    QWidget *buildRow(const QVariantMap &record, UserDatabase &database);
    QString senderName(const QVariantMap &record) const;
    void showActionsOf(int row);

    int _hoveredRow = -1;
    QList<QWidget *> _actionWidgets; // one per row, in row order; the rows own them
    ActionResultTip *_actionResultTip = nullptr;
    QString _databasePath;
};
