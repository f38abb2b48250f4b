// The general page's global hot keys, captured by pressing them.
#include "PreferenceDialog.h"

#include "ui_PreferenceDialog.h"

void PreferenceDialog::loadHotKeys() {}
QString PreferenceDialog::hotKeyText(unsigned) { return QString(); }
bool PreferenceDialog::hotKeyEvent(QObject *watched, QEvent *event) { return BaseDialog::eventFilter(watched, event); }
