/*
 * Compares a pressed global key with the two codes in the settings and emits the signal of the one
 * that fits; a press that fits neither is ignored.
 */
#include "VekApplication.h"

#include "AppSettings.h"
#include "HotKeyCode.h"

#include <QDebug>

VekApplication::VekApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
}

void VekApplication::hotKeyPressed(unsigned modifiers, unsigned keyCode)
{
    const ConfigIniSettings config;
    // A missing or non-numeric setting reads as 0.
    const unsigned screen = config.value(QStringLiteral("App/capturescreenhotkey"), 0).toUInt();
    const unsigned message = config.value(QStringLiteral("App/capturemsghotkey"), 0).toUInt();
    // The character serves the log lines only; the comparison uses the full key code.
    const QChar key = QChar(ushort(keyCode));
    if (HotKeyCode::matches(screen, modifiers, keyCode)) {
        qDebug().noquote() << "captureScreenHotkey:" << QStringLiteral("%1, %2").arg(modifiers).arg(key);
        emit captureScreenSignal();
    } else if (HotKeyCode::matches(message, modifiers, keyCode)) {
        qDebug().noquote() << "captureMsgHotkey:" << QStringLiteral("%1, %2").arg(modifiers).arg(key);
        emit captureMsgSignal();
    }
}
