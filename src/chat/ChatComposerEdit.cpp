#include "ChatComposerEdit.h"

#include "JsonAdapter.h"
#include "SessionModel.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QTextBlock>
#include <QTextDocumentFragment>

namespace {

// Set on a block that carries on the previous block's line.
constexpr int kContinuesLine = QTextFormat::UserProperty + 0x7c1;
// How far back from a piece's end a blank is looked for, to end the piece after it.
constexpr int kBlankReach = 64;
// The note's distance from the box's edges.
constexpr int kNoteMargin = 4;

// The bytes a text adds to a message body, escapes included.
qint64 bodyBytes(const QString &text)
{
    return gAppJsonQuotedSize(text) - 2;
}

// A block's text as it is sent.
QString sentText(QString text)
{
    for (QChar &c : text) {
        if (c == QChar::Nbsp)
            c = QLatin1Char(' ');
        else if (c == QChar::LineSeparator)
            c = QLatin1Char('\n');
    }
    return text;
}

// Line ends as a paste brings them (CR LF, CR, the paragraph separator) as line feeds, and no
// object marks: the pictures they stood for are not in the text.
QString pastedText(QString text)
{
    if (text.contains(QLatin1Char('\r'))) {
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    }
    if (text.contains(QChar::ParagraphSeparator))
        text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    if (text.contains(QChar::ObjectReplacementCharacter))
        text.remove(QChar::ObjectReplacementCharacter);
    return text;
}

// Where a piece of text[from, lineEnd) ends that may hold at most room characters: after a
// blank near its end where there is one, never inside a surrogate pair.
int pieceEnd(const QString &text, int from, int lineEnd, int room)
{
    const int end = qMin(lineEnd, from + room);
    if (end == lineEnd)
        return end;
    for (int i = end - 1; i > from && i >= end - kBlankReach; --i) {
        if (text.at(i) == QLatin1Char(' '))
            return i + 1;
    }
    return text.at(end - 1).isHighSurrogate() ? end - 1 : end;
}

} // namespace

ChatComposerEdit::ChatComposerEdit(QWidget *parent) : QTextBrowser(parent)
{
    // Lines break between words where they can, anywhere inside a word longer than the line.
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    _feedTimer.setSingleShot(true);
    _feedTimer.setInterval(0);
    connect(&_feedTimer, &QTimer::timeout, this, [this] { insertNextSlice(false); });
    connect(document(), &QTextDocument::contentsChange, this,
            [this](int position, int removed, int) { stopOnRemoval(position, removed); });
    _noteTimer.setSingleShot(true);
    _noteTimer.setInterval(kNoteMs);
    connect(&_noteTimer, &QTimer::timeout, this, &ChatComposerEdit::hideNote);
}

bool ChatComposerEdit::continuesLine(const QTextBlock &block)
{
    return block.blockFormat().boolProperty(kContinuesLine);
}

QString ChatComposerEdit::messageText() const
{
    QString text;
    const QTextDocument *doc = document();
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        if (block != doc->begin() && !continuesLine(block))
            text += QLatin1Char('\n');
        text += sentText(block.text());
    }
    return text;
}

bool ChatComposerEdit::fitsOneMessage(const QString &text) const
{
    const qint64 bytes = SessionModel::typedMessageBytes(messageText()) - bodyBytes(textCursor().selectedText())
        + bodyBytes(text);
    return bytes <= SessionModel::kMaxBodyBytes;
}

void ChatComposerEdit::insertFromMimeData(const QMimeData *source)
{
    if (!source || isReadOnly())
        return;
    const bool rich = acceptRichText() && source->hasHtml();
    const QString text =
        source->hasText() || !rich ? source->text() : QTextDocumentFragment::fromHtml(source->html()).toPlainText();
    if (!fitsOneMessage(text)) {
        _refusalNote = QStringLiteral("粘贴的内容过长，一条消息最多 %1 字节，未能粘贴").arg(SessionModel::kMaxBodyBytes);
        showNote(_refusalNote);
        return;
    }
    // A short piece of rich text (emoticons copied in the box) keeps its pictures.
    if (rich && text.size() <= kPieceCharacters) {
        QTextBrowser::insertFromMimeData(source);
        return;
    }
    insertMessageText(text);
}

QMimeData *ChatComposerEdit::createMimeDataFromSelection() const
{
    const QTextCursor cursor = textCursor();
    const QTextDocument *doc = document();
    bool joined = false;
    QString text;
    for (QTextBlock block = doc->findBlock(cursor.selectionStart());
         block.isValid() && block.position() <= cursor.selectionEnd(); block = block.next()) {
        const int from = qMax(0, cursor.selectionStart() - block.position());
        const int to = qMin(block.length() - 1, cursor.selectionEnd() - block.position());
        if (block.position() > cursor.selectionStart()) {
            joined = joined || continuesLine(block);
            if (!continuesLine(block))
                text += QLatin1Char('\n');
        }
        text += sentText(block.text().mid(from, to - from));
    }
    if (!joined)
        return QTextBrowser::createMimeDataFromSelection();
    // Pieces of one line go as that line; as html they would come back as lines of their own.
    auto *data = new QMimeData;
    data->setText(text);
    return data;
}

void ChatComposerEdit::showNote(const QString &text)
{
    if (!_note) {
        _note = new QLabel(this);
        _note->setObjectName(QStringLiteral("_composerNote"));
        _note->setTextFormat(Qt::PlainText);
        _note->setWordWrap(true);
        // Clicks go on to the text beneath, as they would without the note.
        _note->setAttribute(Qt::WA_TransparentForMouseEvents);
        _note->setStyleSheet(QStringLiteral("#_composerNote { background-color: #fff6e0; border: 1px solid #e8b04a;"
                                            " color: #a0470b; padding: 3px 6px; font: 9pt \"微软雅黑\"; }"));
    }
    _note->setText(text);
    _note->show();
    _note->raise();
    placeNote();
    _noteTimer.start();
}

void ChatComposerEdit::hideNote()
{
    _noteTimer.stop();
    _note->hide();
    placeNote();
}

void ChatComposerEdit::placeNote()
{
    if (!_note)
        return;
    const int width = qMax(0, this->width() - 2 * kNoteMargin);
    // Its padding counts once its style sheet has been applied.
    _note->ensurePolished();
    const int height = _note->heightForWidth(width);
    _note->setGeometry(kNoteMargin, kNoteMargin, width, height);
    // The text makes room for the note rather than showing through under it.
    setViewportMargins(0, _note->isHidden() ? 0 : height + kNoteMargin, 0, 0);
}

void ChatComposerEdit::resizeEvent(QResizeEvent *event)
{
    QTextBrowser::resizeEvent(event);
    placeNote();
}

void ChatComposerEdit::keyPressEvent(QKeyEvent *event)
{
    // The note has been read once the user types on.
    if (_note && !_note->isHidden())
        hideNote();
    // A key acts on the whole paste: what is typed follows it, a deletion sees all of it.
    finishInsertion();
    if (!isReadOnly() && event->matches(QKeySequence::InsertParagraphSeparator)) {
        insertLineBreak();
        event->accept();
        return;
    }
    QTextBrowser::keyPressEvent(event);
}

void ChatComposerEdit::insertLineBreak()
{
    QTextCursor cursor = textCursor();
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    // The new block begins a line of its own, also when the cursor's block carries one on.
    QTextBlockFormat format = cursor.blockFormat();
    format.clearProperty(kContinuesLine);
    cursor.insertBlock(format);
    cursor.endEditBlock();
    setTextCursor(cursor);
    ensureCursorVisible();
}

void ChatComposerEdit::insertMessageText(const QString &text)
{
    finishInsertion();
    _rest = pastedText(text);
    _restFrom = 0;
    _feed = textCursor();
    // The selection goes in the same undo step as the first slice.
    _feed.beginEditBlock();
    _feed.removeSelectedText();
    insertNextSlice(true);
}

void ChatComposerEdit::finishInsertion()
{
    while (isInserting())
        insertNextSlice(false);
}

void ChatComposerEdit::insertNextSlice(bool editOpen)
{
    _feedTimer.stop();
    const int left = _rest.size() - _restFrom;
    int length = qMin(left, kSliceCharacters);
    if (length < left && _rest.at(_restFrom + length - 1).isHighSurrogate())
        --length;
    _feeding = true;
    // A later slice joins the paste's undo step.
    if (!editOpen)
        _feed.joinPreviousEditBlock();
    // The slice moves the feed on; what the user types meanwhile at the feed stays after it.
    _feed.setKeepPositionOnInsert(false);
    insertInPieces(_feed, _rest.mid(_restFrom, length));
    _feed.setKeepPositionOnInsert(true);
    _feed.endEditBlock();
    _feeding = false;
    _restFrom += length;
    if (_restFrom == _rest.size()) {
        _rest.clear();
        _restFrom = 0;
    }
    if (textCursor().position() == _feed.position())
        ensureCursorVisible();
    if (isInserting())
        _feedTimer.start();
}

void ChatComposerEdit::insertInPieces(QTextCursor &cursor, const QString &text)
{
    QTextBlockFormat continuing = cursor.blockFormat();
    continuing.setProperty(kContinuesLine, true);
    QTextBlockFormat fresh = cursor.blockFormat();
    fresh.clearProperty(kContinuesLine);
    int run = cursor.positionInBlock();
    int i = 0;
    while (i < text.size()) {
        int lineEnd = text.indexOf(QLatin1Char('\n'), i);
        if (lineEnd < 0)
            lineEnd = text.size();
        while (i < lineEnd) {
            const int end = run < kPieceCharacters ? pieceEnd(text, i, lineEnd, kPieceCharacters - run) : i;
            if (end <= i) {
                cursor.insertBlock(continuing);
                run = 0;
                continue;
            }
            cursor.insertText(text.mid(i, end - i));
            run += end - i;
            i = end;
        }
        if (lineEnd < text.size()) {
            cursor.insertBlock(fresh);
            run = 0;
            i = lineEnd + 1;
        }
    }
}

void ChatComposerEdit::stopOnRemoval(int position, int removed)
{
    // Text taken away where the paste goes on (the box cleared, the pasted text deleted): the
    // rest of it has no place any more.
    if (_feeding || !isInserting() || removed <= 0 || _feed.position() != position)
        return;
    _feedTimer.stop();
    _rest.clear();
    _restFrom = 0;
}
