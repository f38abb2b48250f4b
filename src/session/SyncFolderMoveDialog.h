#pragma once

#include "BaseDialog.h"
#include "SyncFolderRelocation.h"

class QLabel;
class QProgressBar;

// Shown while the sync folder moves: where it goes and how many files and bytes have moved.
// It cannot be closed by the user; the move ends it.
class SyncFolderMoveDialog : public BaseDialog
{
    Q_OBJECT
public:
    explicit SyncFolderMoveDialog(const QString &newSyncDir, QWidget *parent = nullptr);

    void showProgress(const SyncFolderMoveProgress &progress);
    // The move has ended: the dialog closes.
    void finish();

    QString progressText() const;

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QLabel *_countLabel = nullptr;
    QProgressBar *_progressBar = nullptr;
    bool _finished = false;
};
