/*
 * Answers the dialogs a test causes and gives access to the preference form. Each dialog that
 * PreferenceDesk's scope hands over goes through answer(), which records it and then picks a
 * result by its kind: folder chooser, hooked window or message box.
 */
#include "PreferenceTestKit.h"

#include "PreferenceDialog.h"
#include "SessionFixture.h"
#include "ui_PreferenceDialog.h"

#include <QCryptographicHash>
#include <QFileDialog>
#include <QLineEdit>
#include <QScrollBar>

// The handler captures `this`, so the desk must stay where it was built. _scope is declared last
// and therefore goes first, while the lists it fills still exist.
PreferenceDesk::PreferenceDesk()
    : _scope([this](QDialog *dialog) { return answer(dialog); })
{
}

int PreferenceDesk::answer(QDialog *dialog)
{
    const QString kind = QString::fromLatin1(dialog->metaObject()->className());
    ran << kind;
    if (auto *chooser = qobject_cast<QFileDialog *>(dialog)) {
        if (folder.isEmpty())
            return QDialog::Rejected;
        const QFileInfo chosen(folder);
        chooser->setDirectory(chosen.absolutePath());
        if (auto *name = chooser->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
            name->setText(chosen.fileName());
        static_cast<QDialog *>(chooser)->accept(); // what the OK button does (QFileDialog::accept)
        return chooser->result();
    }
    if (whileOpen.contains(kind)) {
        whileOpen.value(kind)(dialog);
        return QDialog::Rejected;
    }
    boxes << SessionFixture::messageText(dialog);
    // A message box's first button is its OK; a confirmation's second is its cancel.
    return confirm ? 1 : 0;
}

Ui_PreferenceDialog *preferenceForm(PreferenceDialog &dialog)
{
    return dialog.form();
}

// A file that cannot be opened also gives an empty result; an existing file of no bytes still
// gives 40 hex digits.
QByteArray fileDigest(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1).toHex();
}

QScrollBar *basicPageBar(PreferenceDialog &dialog)
{
    return dialog.form()->_scrollArea_Basic->verticalScrollBar();
}

QScrollBar *syncPageBar(PreferenceDialog &dialog)
{
    return dialog.form()->_scrollArea_Sync->verticalScrollBar();
}
