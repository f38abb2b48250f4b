#pragma once

#include "BaseDialog.h"

#include <memory>

class ChangeSyncFolderWidget;

// Asks for the local sync folder when none is recorded for the account and company being
// signed in, or the recorded one has gone: proposes "书匣同步盘" in the home folder (or the
// folder that has gone), lets the user type or browse for another, and accepts only a
// folder that passes the sync-folder check.
class ChangeSyncFolderDialog : public BaseDialog
{
    Q_OBJECT
public:
    explicit ChangeSyncFolderDialog(QWidget *parent);
    ~ChangeSyncFolderDialog() override;

    void setAllowNewFolder(const bool &allow) { _allowNewFolder = allow; }
    // Proposes the folder recorded for the account being signed in (one that has gone); it
    // is not refused as another account's folder, and once it is back at its place with its
    // hidden folder it is accepted as it is.
    void proposeRecordedPath(const QString &path);
    QString selectedPath() const { return _selectedPath; }
    void showActionTip(const QString &text);

    // The folder proposed inside root: the base name, then base name + 1, 2, ... while an
    // entry of that name exists there.
    static QString proposedPath(const QString &root);
    ChangeSyncFolderWidget *form() const { return ui.get(); }

protected:
    void keyPressEvent(QKeyEvent *event) override;

protected slots:
    void accept() override;
    void selectPath();
    void clearActionTip();

private:
    bool isUsable(const QString &path) const;

    std::unique_ptr<ChangeSyncFolderWidget> ui;
    QString _selectedPath;
    QString _recordedPath;
    bool _allowNewFolder = false;
};
