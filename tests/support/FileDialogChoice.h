#pragma once

#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QString>
#include <QStringList>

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

// The same for a chooser of several files: goes to the folder of the first path and types the
// names quoted, as the chooser shows a multiple selection, then accepts.
inline void gTestChooseFilesInFileDialog(QFileDialog *chooser, const QStringList &paths)
{
    if (paths.isEmpty()) {
        chooser->reject();
        return;
    }
    chooser->setDirectory(QFileInfo(paths.constFirst()).absolutePath());
    QStringList names;
    for (const QString &path : paths)
        names << QLatin1Char('"') + QFileInfo(path).fileName() + QLatin1Char('"');
    if (auto *nameEdit = chooser->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
        nameEdit->setText(names.join(QLatin1Char(' ')));
    static_cast<QDialog *>(chooser)->accept();
}
