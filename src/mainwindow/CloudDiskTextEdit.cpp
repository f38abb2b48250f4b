#include "CloudDiskTextEdit.h"

#include "TipLabel.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QTextBoundaryFinder>
#include <QTextDocument>

namespace {

const QString kForbiddenCharacters = QStringLiteral("/\\?:<>*|\"");

bool containsForbiddenCharacter(const QString &text)
{
    for (const QChar character : kForbiddenCharacters) {
        if (text.contains(character))
            return true;
    }
    return false;
}

// The longest start of the text of at most maxLength UTF-16 units that ends between two
// characters as the user sees them: never inside a surrogate pair or a combining sequence.
QString leftAtCharacterBoundary(const QString &text, int maxLength)
{
    if (text.size() <= maxLength)
        return text;
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
    characters.setPosition(maxLength);
    if (!characters.isAtBoundary())
        characters.toPreviousBoundary();
    return text.left(qMax(0, characters.position()));
}

} // namespace

CloudDiskTextEdit::CloudDiskTextEdit(int horizontal, const int &width, const int &height, QWidget *parent)
    : QTextEdit(parent)
    , _horizontal(horizontal)
    , _width(width)
    , _height(height)
    , _maxHeight(parent ? parent->rect().height() : height)
    , _maxWidth(parent ? parent->rect().width() : width)
{
    setContextMenuPolicy(Qt::NoContextMenu);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWordWrapMode(horizontal ? QTextOption::NoWrap : QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Names are plain text; pasted markup must not turn into formatting.
    setAcceptRichText(false);
    connect(document(), &QTextDocument::contentsChanged, this, &CloudDiskTextEdit::textAreaChanged);
    document()->setTextWidth(width - 2);
    resize(width, height);
}

QString CloudDiskTextEdit::forbiddenCharactersTip()
{
    return QStringLiteral("文件名不能包含下列字符串：\n/\\?:<>*|\"");
}

QString CloudDiskTextEdit::tooLongTip()
{
    return QStringLiteral("文件名不能超过200个字符");
}

void CloudDiskTextEdit::setIsFolder(const bool &isFolder)
{
    _isFolder = isFolder;
}

void CloudDiskTextEdit::setFileName(QString name)
{
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    _fileName = _isFolder || dot < 0 ? name : name.left(dot);
    setPlainText(_fileName);
    selectAll();
}

void CloudDiskTextEdit::followDocumentSize()
{
    const QSizeF extent = document()->size();
    if (_horizontal) {
        const int width = int(extent.width());
        if (width != this->width()) {
            _width = qMin(width, _maxWidth);
            setFixedWidth(_width);
            emit textEditWidthChanged(width);
        }
    } else {
        const int height = int(extent.height());
        if (height != this->height()) {
            _height = qMin(height, _maxHeight);
            setFixedHeight(_height);
            emit textEditHeightChanged(height);
        }
    }
}

void CloudDiskTextEdit::textAreaChanged()
{
    if (_tipLabel)
        _tipLabel->hide();
    if (sender() == document())
        followDocumentSize();

    const QString text = toPlainText();
    const int cursorPosition = textCursor().position();
    if (containsForbiddenCharacter(text)) {
        // Back to the last accepted text, the cursor where it was before the change.
        const int inserted = qMax(0, text.size() - _fileName.size());
        restoreText(_fileName, cursorPosition - inserted);
        showTip(forbiddenCharactersTip());
    } else if (text.size() <= kMaxNameLength) {
        _fileName = text;
    } else {
        _fileName = leftAtCharacterBoundary(text, kMaxNameLength);
        restoreText(_fileName, cursorPosition);
        showTip(tooLongTip());
    }
}

void CloudDiskTextEdit::insertFromMimeData(const QMimeData *source)
{
    // A name is short: a long paste is cut before it is laid out (a megabyte without a blank
    // takes minutes), one character past the bound so that the name rule still cuts it and
    // says so.
    QString text = source ? source->text() : QString();
    if (text.size() <= kMaxNameLength) {
        QTextEdit::insertFromMimeData(source);
        return;
    }
    int length = kMaxNameLength + 1;
    if (text.at(length - 1).isHighSurrogate())
        ++length;
    QMimeData cut;
    cut.setText(text.left(length));
    QTextEdit::insertFromMimeData(&cut);
}

void CloudDiskTextEdit::restoreText(const QString &text, int cursorPosition)
{
    setPlainText(text);
    QTextCursor cursor = textCursor();
    cursor.setPosition(qBound(0, cursorPosition, text.size()));
    setTextCursor(cursor);
}

void CloudDiskTextEdit::showTip(const QString &text)
{
    if (!_tipLabel) {
        _tipLabel = new TipLabel(this, Qt::ToolTip);
        _tipPos = mapToGlobal(rect().bottomLeft()) + QPoint(0, 10);
    }
    _tipLabel->_text = text;
    _tipLabel->move(_tipPos);
    _tipLabel->show();
    _tipLabel->update();
}

void CloudDiskTextEdit::commit()
{
    if (_ended)
        return;
    end();
    emit fileNameChanged(_fileName);
}

void CloudDiskTextEdit::cancel()
{
    if (_ended)
        return;
    end();
    // A hidden text edit keeps the keyboard focus (it passes none on): the keys that follow go
    // to the list the name was edited in.
    if (hasFocus() && parentWidget())
        parentWidget()->setFocus(Qt::OtherFocusReason);
}

void CloudDiskTextEdit::end()
{
    // Set first: a focus-out after this (the focus handed back to the list, a later click)
    // must neither commit what was cancelled nor commit twice.
    _ended = true;
    if (_tipLabel)
        _tipLabel->hide();
    hide();
}

bool CloudDiskTextEdit::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::FocusOut:
        commit();
        return true;
    case QEvent::ShortcutOverride:
        // Escape belongs to the edit while it runs, not to a shortcut of the window.
        if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape && !_ended) {
            event->accept();
            return true;
        }
        break;
    case QEvent::KeyPress:
        switch (static_cast<QKeyEvent *>(event)->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Losing the focus commits; without the focus there is nothing to lose.
            if (hasFocus())
                clearFocus();
            else if (isVisible())
                commit();
            return true;
        case Qt::Key_Escape:
            // The typed name is dropped: nothing goes to the server.
            cancel();
            return true;
        default:
            break;
        }
        break;
    default:
        break;
    }
    return QTextEdit::event(event);
}
