#include "FileChooser.h"

#include "DialogAutoAnswer.h"

#include <QFileDialog>

QString browseForFile(const QString &title, QWidget *owner)
{
    QFileDialog dialog(owner, title);
    // The same chooser as the folder choice, which tests answer the same way.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (DialogAutoAnswer::exec(&dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}
