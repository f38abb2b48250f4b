// The general page's global hot keys, captured by pressing them.
#include "PreferenceDialog.h"

#include "HotKeyCode.h"
#include "HotKeyService.h"
#include "UserManager.h"
#include "ui_PreferenceDialog.h"

#include <QKeyEvent>

namespace {

const QString kScreenHotKey = QStringLiteral("_captureScreenHotkey");
const QString kMsgHotKey = QStringLiteral("_captureMsgHotkey");
const QString kFocusTint = QStringLiteral(".QWidget {background-color: rgb(241, 244, 255);}");

// One of the two hot keys: its widgets, its capture flag and its stored code.
struct HotKeyField
{
    QString name;
    QLineEdit *edit;
    QLabel *status;
    QWidget *row;
    bool *captured;
    unsigned (UserManager::*stored)() const;
    void (UserManager::*store)(const unsigned &);
};

// Registered with the desktop's hot-key service; with none installed a key counts as refused.
bool registerWithDesktop(const QString &name, unsigned code)
{
    HotKeyService *service = HotKeyService::installed();
    if (!service) {
        qWarning().noquote() << QStringLiteral("no hot-key service: the hot key %1 is not registered").arg(name);
        return false;
    }
    return service->registerHotKey(name, code & ~HotKeyCode::RegisteredMarker);
}

void unregisterWithDesktop(const QString &name)
{
    if (HotKeyService *service = HotKeyService::installed())
        service->unregisterHotKey(name);
}

void showStatus(QLabel *status, bool registered)
{
    if (registered) {
        status->setText(QStringLiteral("正常"));
        status->setStyleSheet(QStringLiteral("color: rgb(116, 116, 116);"));
    } else {
        status->setText(QStringLiteral("冲突"));
        status->setStyleSheet(QStringLiteral("color:#ff0000;"));
    }
}

// "Ctrl + ", "Shift + ", "Alt + " in this order, for the modifier flags set.
QString modifierText(unsigned modifiers)
{
    QString text;
    if (modifiers & HotKeyCode::Control)
        text += QStringLiteral("Ctrl + ");
    if (modifiers & HotKeyCode::Shift)
        text += QStringLiteral("Shift + ");
    if (modifiers & HotKeyCode::Alt)
        text += QStringLiteral("Alt + ");
    return text;
}

unsigned modifierFlags(Qt::KeyboardModifiers modifiers)
{
    unsigned flags = 0;
    if (modifiers & Qt::ControlModifier)
        flags |= HotKeyCode::Control;
    if (modifiers & Qt::ShiftModifier)
        flags |= HotKeyCode::Shift;
    if (modifiers & Qt::AltModifier)
        flags |= HotKeyCode::Alt;
    return flags;
}

bool isLetterOrDigit(int key)
{
    return (key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9);
}

} // namespace

QString PreferenceDialog::hotKeyText(unsigned code)
{
    if (code == 0)
        return QStringLiteral("无");
    return modifierText(HotKeyCode::modifiers(code)) + QChar(HotKeyCode::keyCode(code));
}

void PreferenceDialog::loadHotKeys()
{
    UserManager *session = UserManager::sharedInstance();
    const struct {
        QString name;
        unsigned code;
        QLineEdit *edit;
        QLabel *status;
    } keys[] = {{kScreenHotKey, session->captureScreenHotkey(), ui->_captureScreenLineEdit, ui->_captureScreenLabel},
                {kMsgHotKey, session->captureMsgHotkey(), ui->_getMsgLineEdit, ui->_getMsgLabel}};
    for (const auto &key : keys) {
        if (key.code == 0) {
            key.edit->setText(hotKeyText(0));
            continue;
        }
        unregisterWithDesktop(key.name);
        if (!registerWithDesktop(key.name, key.code))
            showStatus(key.status, false); // a success keeps the form's "正常"
        key.edit->setText(hotKeyText(key.code));
    }
}

bool PreferenceDialog::hotKeyEvent(QObject *watched, QEvent *event)
{
    const bool screen = watched == ui->_captureScreenLineEdit;
    const HotKeyField field = screen
        ? HotKeyField{kScreenHotKey, ui->_captureScreenLineEdit, ui->_captureScreenLabel, ui->_captureScreenWidget,
                      &_screenKeyCaptured, &UserManager::captureScreenHotkey, &UserManager::setCaptureScreenHotkey}
        : HotKeyField{kMsgHotKey, ui->_getMsgLineEdit, ui->_getMsgLabel, ui->_getMsgWidget, &_msgKeyCaptured,
                      &UserManager::captureMsgHotkey, &UserManager::setCaptureMsgHotkey};
    UserManager *session = UserManager::sharedInstance();

    switch (event->type()) {
    case QEvent::FocusIn:
        field.row->setStyleSheet(kFocusTint);
        return false;
    case QEvent::FocusOut:
        field.row->setStyleSheet(QString());
        if (_hotKeyPressedIn == watched)
            _hotKeyPressedIn = nullptr; // its release goes elsewhere
        return false;
    case QEvent::ShortcutOverride:
        // Tab, Esc and the dialog's shortcuts arrive as key presses of the field instead.
        event->accept();
        return true;
    case QEvent::KeyRelease:
        // The release of a key pressed elsewhere (the Tab that brought the focus here) is
        // no capture: it keeps the stored key.
        if (_hotKeyPressedIn != watched)
            return false;
        _hotKeyPressedIn = nullptr;
        // A press that completed no hot key (a modifier alone, Tab, F5…) removes it.
        if (!*field.captured) {
            field.edit->setText(hotKeyText(0));
            (session->*field.store)(0);
        }
        return false;
    case QEvent::KeyPress:
        break;
    default:
        return false;
    }

    // The old key stops acting at the first press in the field.
    _hotKeyPressedIn = watched;
    unregisterWithDesktop(field.name);
    const auto *keyEvent = static_cast<QKeyEvent *>(event);
    const unsigned modifiers = modifierFlags(keyEvent->modifiers());
    const QString prefix = modifierText(modifiers);
    const int key = keyEvent->key(); // a lower-case letter arrives as its upper-case key
    *field.captured = isLetterOrDigit(key);
    if (!*field.captured) {
        field.edit->setText(prefix);
        return true;
    }

    field.edit->setText(prefix + QChar(key));
    const unsigned code = HotKeyCode::make(modifiers, unsigned(key));
    const bool registered = registerWithDesktop(field.name, code);
    qDebug().noquote() << "RegisterHotKey state: " << int(registered);
    showStatus(field.status, registered);
    if (registered) {
        (session->*field.store)(code | HotKeyCode::RegisteredMarker);
        return true;
    }
    // The stored code stays in "config.ini": it stays the one in force too.
    const unsigned stored = (session->*field.stored)() & ~HotKeyCode::RegisteredMarker;
    if (stored != 0) {
        qInfo().noquote() << QStringLiteral("the hot key %1 is in conflict; the previous one stays").arg(field.name);
        registerWithDesktop(field.name, stored);
    }
    return true;
}
