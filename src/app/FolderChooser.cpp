/*
 * Runs a modal file dialog for one folder or one existing file and returns the path, cleaned and
 * with native separators. An empty string means that the user chose nothing.
 */
#include "FolderChooser.h"

#include <QFileDialog>

QString browseForFolder(const QString &title, QWidget *owner, bool foldersOnly)
{
    QFileDialog dialog(owner, title);
    // The non-native dialog accepts typed names that do not exist yet.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setFileMode(foldersOnly ? QFileDialog::Directory : QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::ShowDirsOnly, foldersOnly);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return QDir::toNativeSeparators(QDir::cleanPath(dialog.selectedFiles().constFirst()));
}
