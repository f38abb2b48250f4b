#include "FolderChooser.h"

#include "ChooserStartFolder.h"
#include "DialogAutoAnswer.h"
#include "LocalizedFileListProxy.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

namespace {

// Qt's own dialog refuses a typed folder that does not exist yet and, when files may be
// chosen, cannot hand back a folder; this one does what the callers expect instead.
class FolderChooserDialog : public QFileDialog
{
public:
    FolderChooserDialog(QWidget *owner, const QString &title, bool foldersOnly)
        : QFileDialog(owner, title)
        , _foldersOnly(foldersOnly)
    {
        // The non-native dialog lets the user type a name into it.
        setOption(QFileDialog::DontUseNativeDialog, true);
        setFileMode(QFileDialog::Directory);
        setOption(QFileDialog::ShowDirsOnly, foldersOnly);
        LocalizedFileListProxy::installOn(*this);
        setDirectory(gAppChooserStartFolder(title));
    }

    QString chosenPath() const { return _chosenPath; }

protected:
    void accept() override
    {
        const QStringList selected = selectedFiles();
        if (selected.isEmpty())
            return;
        const QFileInfo chosen(selected.constFirst());
        if (!chosen.exists()) {
            if (!_foldersOnly) {
                QMessageBox box(QMessageBox::Critical, QStringLiteral("错误"),
                                QStringLiteral("您选择的文件夹\"%1\"不存在！").arg(chosen.fileName()),
                                QMessageBox::Ok, this);
                DialogAutoAnswer::exec(&box);
                return;
            }
            // A new folder below the current one: the caller makes it.
            finish(chosen.absoluteFilePath());
            return;
        }
        if (chosen.isDir() || _foldersOnly) {
            // Qt's handling of existing folders (and of a typed "..").
            QFileDialog::accept();
            if (result() == QDialog::Accepted && !selectedFiles().isEmpty())
                _chosenPath = selectedFiles().constFirst();
            return;
        }
        finish(chosen.absoluteFilePath());
    }

private:
    void finish(const QString &path)
    {
        _chosenPath = path;
        QDialog::accept();
    }

    bool _foldersOnly;
    QString _chosenPath;
};

} // namespace

QString browseForFolder(const QString &title, QWidget *owner, bool foldersOnly)
{
    FolderChooserDialog dialog(owner, title, foldersOnly);
    if (DialogAutoAnswer::exec(&dialog) != QDialog::Accepted || dialog.chosenPath().isEmpty())
        return QString();
    gAppRememberChooserFolder(title, dialog.chosenPath());
    return QDir::toNativeSeparators(QDir::cleanPath(dialog.chosenPath()));
}
