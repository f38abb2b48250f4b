/*
 * Runs a modal file dialog for one or several existing files, starting in the folder remembered
 * for the title. The folder is looked up before the dialog runs and stored only after an accepted
 * choice, so cancelling leaves it unchanged.
 */
#include "FileChooser.h"

#include "ChooserStartFolder.h"
#include "DialogAutoAnswer.h"
#include "LocalizedFileListProxy.h"

#include <QFileDialog>

QString browseForFile(const QString &title, QWidget *owner)
{
    QFileDialog dialog(owner, title);
    // The same chooser as the folder choice, which tests answer the same way.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setFileMode(QFileDialog::ExistingFile);
    LocalizedFileListProxy::installOn(dialog);
    dialog.setDirectory(gAppChooserStartFolder(title));
    // The emptiness check also protects constFirst() below, which must not be called on an empty
    // list.
    if (DialogAutoAnswer::exec(&dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    const QString chosen = dialog.selectedFiles().constFirst();
    gAppRememberChooserFolder(title, chosen);
    return chosen;
}

QStringList browseForFiles(const QString &title, QWidget *owner)
{
    QFileDialog dialog(owner, title);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    LocalizedFileListProxy::installOn(dialog);
    dialog.setDirectory(gAppChooserStartFolder(title));
    if (DialogAutoAnswer::exec(&dialog) != QDialog::Accepted)
        return {};
    const QStringList chosen = dialog.selectedFiles();
    // One path is enough, since the files chosen together share a folder.
    if (!chosen.isEmpty())
        gAppRememberChooserFolder(title, chosen.constFirst());
    return chosen;
}
