/*
 * Keeps a map from a kind's name to its factory and optional apply function, and opens windows
 * from it. Every new window comes from create: entryFor checks the thread and the kind, the
 * factory builds the window, and the apply function hands it the arguments. run and show both
 * start there and differ in who owns the window afterwards, while raiseOrRun first looks for one
 * that is already open.
 */
#include "WindowRegistry.h"

#include "BaseDialog.h"
#include "DialogAutoAnswer.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDialog>
#include <QHash>
#include <QPointer>
#include <QThread>

namespace {

struct Entry
{
    WindowRegistry::Create create;
    WindowRegistry::Apply apply;
};

// Built on first use, so a registration made while another file's statics are being initialised
// still finds a constructed map.
QHash<QString, Entry> &entries()
{
    static QHash<QString, Entry> registered;
    return registered;
}

bool onGuiThread()
{
    // Without an application object there is no GUI thread, so the answer is false and nothing
    // opens.
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

// The result points into the map itself and holds only until a kind is inserted or removed.
const Entry *entryFor(const QString &kind)
{
    if (!onGuiThread()) {
        qWarning() << "window" << kind << "asked for outside the GUI thread: refused";
        return nullptr;
    }
    const auto found = entries().constFind(kind);
    if (found == entries().constEnd() || !found->create) {
        qWarning() << "no window is registered for" << kind << ": not opened";
        return nullptr;
    }
    return &found.value();
}

} // namespace

void WindowRegistry::registerKind(const QString &kind, Create create, Apply apply)
{
    // insert replaces: registering a kind a second time drops its earlier factory and apply
    // function.
    entries().insert(kind, Entry{std::move(create), std::move(apply)});
}

void WindowRegistry::unregisterKind(const QString &kind)
{
    entries().remove(kind);
}

bool WindowRegistry::isRegistered(const QString &kind)
{
    return entries().contains(kind);
}

bool WindowRegistry::run(const QString &kind, const QVariantMap &arguments,
                         const std::function<void(QWidget *window)> &beforeRun)
{
    std::unique_ptr<QWidget> window = create(kind, arguments);
    if (!window)
        return false;
    if (beforeRun)
        beforeRun(window.get());
    // Qt clears this pointer if the window is destroyed during its modal loop; without it the
    // unique_ptr would delete the window a second time.
    QPointer<QWidget> guard(window.get());
    if (auto *dialog = qobject_cast<QDialog *>(window.get()))
        DialogAutoAnswer::exec(dialog);
    else
        qWarning() << kind << "is not a dialog and cannot be run modally";
    // A window that deleted itself on close is gone already.
    if (guard.isNull())
        (void)window.release();
    return true;
}

bool WindowRegistry::show(const QString &kind, const QVariantMap &arguments,
                          const std::function<void(QWidget *window)> &beforeShow)
{
    std::unique_ptr<QWidget> window = create(kind, arguments);
    if (!window)
        return false;
    if (beforeShow)
        beforeShow(window.get());
    // Set before the unique_ptr lets go: afterwards this flag is what gets the window deleted.
    window->setAttribute(Qt::WA_DeleteOnClose);
    // From here the window owns itself.
    window.release()->show();
    return true;
}

bool WindowRegistry::applyToOpen(const QString &kind, const QVariantMap &arguments)
{
    const Entry *entry = entryFor(kind);
    if (!entry)
        return false;
    BaseDialog *open = BaseDialog::findDialog(kind);
    if (!open)
        return false;
    // A kind registered without an apply function still counts as found; its window stays
    // unchanged.
    if (entry->apply)
        entry->apply(open, arguments);
    return true;
}

bool WindowRegistry::raiseOrRun(const QString &kind, const QVariantMap &arguments)
{
    if (BaseDialog::activateDialog(kind))
        return applyToOpen(kind, arguments);
    return run(kind, arguments);
}

std::unique_ptr<QWidget> WindowRegistry::create(const QString &kind, const QVariantMap &arguments)
{
    const Entry *entry = entryFor(kind);
    if (!entry)
        return nullptr;
    // A copy: the factory may register or unregister kinds.
    const Entry chosen = *entry;
    // Owned from the moment it is built, so an apply function that throws does not leak the
    // window.
    std::unique_ptr<QWidget> window(chosen.create(arguments));
    if (!window) {
        qWarning() << "the factory of" << kind << "built no window";
        return nullptr;
    }
    if (chosen.apply)
        chosen.apply(window.get(), arguments);
    return window;
}
