#pragma once

#include "AbstractHTTPRequestItemModel.h"
#include "BaseDialog.h"
#include "FileRevisionClient.h"

#include <QModelIndex>

#include <memory>

class FileRevisionModel;
class FilerRevisionWidget;

// The version history of one cloud file: its stored versions, newest first, with buttons to
// download the chosen version, make it the current one again, or delete it. The buttons
// follow the table's current row, however the row became current (a click or the keyboard):
// the current version can only be downloaded. A list that cannot be loaded closes the
// dialog after its message; a failed action leaves it open.
class FileRevisionDialog : public BaseDialog
{
    Q_OBJECT
public:
    // openedFromCloudDisk: 1 from the cloud-disk page (a restore then asks the page to drop
    // the file's thumbnail), 0 from the file manager's side panel or the root window (a
    // restore then starts a sync run, so the restored version reaches the sync folder).
    FileRevisionDialog(const QString &fileId, int openedFromCloudDisk, QWidget *parent = nullptr);
    ~FileRevisionDialog() override;

    // "-1" (the default) is the own disk; any other id the circle whose disk holds the file.
    void setCircleId(const QString &circleId);
    QString circleId() const { return _circleId; }
    QString fileId() const { return _fileId; }
    FileRevisionModel *model() const { return _model; }

signals:
    void updateImageFileThumb(const QString &fileId);

public slots:
    void downloadRevision();
    void restoreRevision();
    void deleteRevision();
    void getIDAndCurrentRevision(const QModelIndex &index);
    void clientDidFinished(FileRevisionClient::Action action);
    void clientDidFailed(FileRevisionClient::Action action, const HTTPErrorSP &error);
    void fileRevisionModelDidFinishLoad(AbstractHTTPRequestItemModelWP model);
    void fileRevisionModelDidFailLoad(AbstractHTTPRequestItemModelWP model, HTTPErrorSP error);
    void setViewWidth();

private:
    void setButtonsEnabled(bool restore, bool download, bool remove);
    QModelIndex currentIndex() const;
    // The version of the current row; empty when no row is current or the row names none.
    QString currentVersion() const;
    // The current row's version once the user said yes to the question; empty when he said
    // no, or when no row with a version is current (he is then asked to choose one).
    QString confirmedVersion(const QString &question);

    std::unique_ptr<FilerRevisionWidget> ui;
    int _openedFromCloudDisk;
    QString _fileId;
    QString _circleId = QStringLiteral("-1");
    FileRevisionModel *_model = nullptr;
    FileRevisionClient *_client = nullptr;
};
