#pragma once

#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QString>

// Answers a file dialog that the code under test opened, as a user would: goes to the folder
// of path, types its name and accepts.
inline void gTestChooseInFileDialog(QFileDialog *chooser, const QString &path)
{
    const QFileInfo chosen(path);
    chooser->setDirectory(chosen.absolutePath());
    if (auto *nameEdit = chooser->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
        nameEdit->setText(chosen.fileName());
    // accept() is protected in QFileDialog, public in QDialog.
    static_cast<QDialog *>(chooser)->accept();
}
