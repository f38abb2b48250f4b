#pragma once

#include <functional>

class QDialog;

// The one place where the client runs a dialog modally. Normally that is the dialog's own
// nested event loop; with an answerer installed (tests, screenshot runs) the dialog is shown,
// the answerer acts on it at once (reads it, types, presses buttons) and its answer ends the
// dialog, so nothing ever waits for a user who is not there.
class DialogAutoAnswer
{
public:
    // Returns the result the dialog should end with when the answerer has not ended it itself.
    typedef std::function<int(QDialog *dialog)> Answerer;

    // Runs the dialog like QDialog::exec() (including its delete-on-close) and returns its
    // result; 0 when the dialog was destroyed meanwhile.
    static int exec(QDialog *dialog);

    static bool isInstalled();

    // Installs an answerer for the life of this object and restores the one before it after.
    class Scope
    {
    public:
        explicit Scope(Answerer answerer);
        ~Scope();
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;

    private:
        Answerer _previous;
    };

private:
    static Answerer &installed();
};
