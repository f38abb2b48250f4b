#pragma once

#include "DialogAutoAnswer.h"
#include "SessionFixture.h"

#include <QDialog>
#include <QStringList>

// While it lives, every message box shown is answered at once (accepted) and its text kept.
class MessageRecorder
{
public:
    MessageRecorder()
        : _scope([this](QDialog *box) {
            texts << SessionFixture::messageText(box);
            return int(QDialog::Accepted);
        })
    {
    }
    QStringList texts;

private:
    DialogAutoAnswer::Scope _scope;
};
