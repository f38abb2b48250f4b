#include "DialogAutoAnswer.h"

#include <QDialog>
#include <QPointer>

DialogAutoAnswer::Answerer &DialogAutoAnswer::installed()
{
    static Answerer answerer;
    return answerer;
}

bool DialogAutoAnswer::isInstalled()
{
    return bool(installed());
}

int DialogAutoAnswer::exec(QDialog *dialog)
{
    if (!dialog)
        return QDialog::Rejected;
    const Answerer answerer = installed();
    if (!answerer)
        return dialog->QDialog::exec();

    // What QDialog::exec() does around its loop: the dialog is shown modally and deleted
    // afterwards when it asked for that, never while its result is still being read.
    QPointer<QDialog> guard(dialog);
    const bool deleteOnClose = dialog->testAttribute(Qt::WA_DeleteOnClose);
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->setResult(QDialog::Rejected);
    dialog->show();
    const int answer = answerer(dialog);
    if (guard.isNull())
        return QDialog::Rejected;
    if (dialog->isVisible())
        dialog->done(answer);
    const int result = dialog->result();
    if (deleteOnClose)
        delete dialog;
    return result;
}

DialogAutoAnswer::Scope::Scope(Answerer answerer)
    : _previous(installed())
{
    installed() = std::move(answerer);
}

DialogAutoAnswer::Scope::~Scope()
{
    installed() = std::move(_previous);
}
