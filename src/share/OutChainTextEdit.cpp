/*
 * Keeps a grey hint in a note box until the user enters it. The _hint flag ties the steps
 * together: while it is set, painting fills an empty box with the hint; gaining focus clears it,
 * and losing focus with nothing written sets it again. Document changes, the hint's own included,
 * report whether the text is too long.
 */
#include "OutChainTextEdit.h"

#include <QEvent>
#include <QTextDocument>

namespace {
constexpr int kMaxNoteLength = 150;
}

OutChainTextEdit::OutChainTextEdit(QWidget *parent)
    : QTextEdit(parent)
    , _hintText(hintText())
{
    connect(document(), &QTextDocument::contentsChanged, this, &OutChainTextEdit::textAreaChanged);
}

const QString &OutChainTextEdit::hintText()
{
    static const QString hint = QStringLiteral("不超过150字...");
    return hint;
}

bool OutChainTextEdit::isNoteTooLong() const
{
    return toPlainText().size() > kMaxNoteLength;
}

void OutChainTextEdit::textAreaChanged()
{
    emit toMuchNote(isNoteTooLong());
}

void OutChainTextEdit::showHint()
{
    setHtml(QStringLiteral("<font color=\"#808080\">%1</font>").arg(_hintText));
}

bool OutChainTextEdit::event(QEvent *e)
{
    if (_hint && e->type() == QEvent::FocusIn) {
        // The user writes from now on: the hint never comes back by itself while typing.
        _hint = false;
        // _hint is already false here, else the next paint would put the hint back into the
        // emptied box. Text set before the first focus is kept.
        const QString text = toPlainText();
        if (text.isEmpty() || text == _hintText)
            clear();
    } else if (e->type() == QEvent::FocusOut && toPlainText().isEmpty()) {
        // Losing the focus with nothing written shows the hint again.
        _hint = true;
        showHint();
    }
    return QTextEdit::event(e);
}

void OutChainTextEdit::paintEvent(QPaintEvent *e)
{
    if (_hint && toPlainText().isEmpty()) {
        // Changing the document asks for another paint, which finds text and draws it through the
        // base class.
        showHint();
        return;
    }
    QTextEdit::paintEvent(e);
}
