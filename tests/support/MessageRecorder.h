#pragma once

#include "DialogAutoAnswer.h"
#include "SessionFixture.h"

#include <QDialog>
#include <QStringList>

// The message boxes shown while it lives, answered (accepted) at once; their texts are kept.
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
