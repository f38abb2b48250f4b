#pragma once

#include "DialogAutoAnswer.h"

#include <QMap>
#include <QStringList>

#include <functional>

class PreferenceDialog;
class QDialog;
class QScrollBar;
class Ui_PreferenceDialog;

// Plays the user for every dialog a test runs: the folder chooser takes `folder` (cancelled
// when it is empty), a confirmation is answered with `confirm`, every message box is noted in
// `boxes`; a window of a kind named in `whileOpen` calls that hook while it is open, then
// closes. `ran` lists the class names of the windows in the order they ran.
struct PreferenceDesk
{
    QString folder;
    bool confirm = true;
    QStringList boxes;
    QStringList ran;
    QMap<QString, std::function<void(QDialog *)>> whileOpen;

    PreferenceDesk();

private:
    int answer(QDialog *dialog);
    DialogAutoAnswer::Scope _scope;
};

// The dialog's form, for finding its controls by name.
Ui_PreferenceDialog *preferenceForm(PreferenceDialog &dialog);

// The SHA-1 of a file's bytes; empty when it does not exist.
QByteArray fileDigest(const QString &path);

// The vertical scroll bars of the general and the sync page.
QScrollBar *basicPageBar(PreferenceDialog &dialog);
QScrollBar *syncPageBar(PreferenceDialog &dialog);
