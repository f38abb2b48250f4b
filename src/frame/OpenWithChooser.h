#pragma once

#include "BaseDialog.h"
#include "DesktopApplications.h"

#include <optional>

class QListWidget;
class QPushButton;

// The open-with choice: the desktop's programs for the file's type, plus any program the
// user picks from the disk ("其他程序…"). Runs through the dialog seam like every dialog.
class OpenWithChooser : public BaseDialog
{
    Q_OBJECT
public:
    explicit OpenWithChooser(const QString &path, QWidget *parent = nullptr);
    ~OpenWithChooser() override;

    // Asks for the program; none when the user cancelled.
    static std::optional<DesktopApplication> choose(const QString &path, QWidget *owner);

    // The program of the current row once the chooser was accepted.
    std::optional<DesktopApplication> chosenApplication() const;
    QListWidget *applicationList() const { return _list; }

private slots:
    void chooseOtherProgram();
    void currentRowChanged(int row);

private:
    void addApplication(const DesktopApplication &application);

    QList<DesktopApplication> _applications;
    QListWidget *_list = nullptr;
    QPushButton *_openButton = nullptr;
};
