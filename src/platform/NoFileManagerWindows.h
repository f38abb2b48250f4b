#pragma once

#include "FileManagerWindows.h"

// The file-manager windows on Linux: none. No Linux file manager tells another program which
// windows it has open, what they show or where their views lie, so the list is read and it is
// empty, and no event is ever reported.
class NoFileManagerWindows : public FileManagerWindows
{
    Q_OBJECT
public:
    bool listWindows(QList<FileManagerWindowId> *ids) const override;
    bool isWindow(FileManagerWindowId id) const override;
    bool shownFolder(FileManagerWindowId id, QString *folder) const override;
    bool selectedNames(FileManagerWindowId id, QStringList *names) const override;
    void restoreAndRaise(FileManagerWindowId id) override;

    QList<FileManagerWindowId> topLevelWindows() const override { return {}; }
    FileManagerWindowId lastForegroundWindow() const override { return 0; }
    bool readAddress(FileManagerWindowId, FileManagerAddress *) const override { return false; }
    bool viewArea(FileManagerWindowId, QRect *, QRect *) const override { return false; }
    bool holdsPanel(FileManagerWindowId) const override { return false; }

    void closeWindow(FileManagerWindowId) override {}
    // The file managers here watch their folders themselves.
    void refreshFolder(const QString &) override {}
    void moveView(FileManagerWindowId, const QRect &) override {}
    bool embedPanel(FileManagerWindowId, quint64) override { return false; }
    void raisePanel(FileManagerWindowId) override {}
};
