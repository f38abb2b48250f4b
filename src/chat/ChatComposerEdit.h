#pragma once

#include <QString>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTimer>

class QLabel;
class QTextBlock;

// The chat page's message box: typed text with emoticon pictures.
//
// Qt lays out a paragraph whole, and a paragraph without a blank costs it time that grows with
// the square of its length: a pasted megabyte without a line feed froze the window for
// minutes, and each key in a long paragraph laid it all out again. So a pasted text is kept in
// paragraphs of at most kPieceCharacters; a paragraph that only carries on the line before it
// is marked so (continuesLine), and the text sent joins it to that line without a line feed.
// A long paste goes in a slice per turn of the event loop, so the window answers meanwhile;
// a text the server could never take as one message is not inserted at all, and a note over
// the box says why until the next key or for a few seconds (a tool tip there went as soon as
// the pointer rested on the box).
class ChatComposerEdit : public QTextBrowser
{
    Q_OBJECT
public:
    static constexpr int kPieceCharacters = 1024;
    static constexpr int kSliceCharacters = 16384;
    static constexpr int kNoteMs = 6000;

    explicit ChatComposerEdit(QWidget *parent = nullptr);

    // The block carries on the previous block's line: no line feed between them.
    static bool continuesLine(const QTextBlock &block);
    // The box's text as it is sent, each picture as U+FFFC.
    QString messageText() const;

    // Inserts plain text at the cursor in place of the selection, as a paste does.
    void insertMessageText(const QString &text);
    // A line feed at the cursor in place of the selection.
    void insertLineBreak();
    // What is still to come of a paste goes in now (before the text is read to be sent).
    void finishInsertion();
    bool isInserting() const { return _restFrom < _rest.size(); }
    // The note shown for the last paste that was refused.
    QString refusalNote() const { return _refusalNote; }
    // Shows the note over the top of the box until the next key or for kNoteMs.
    void showNote(const QString &text);

protected:
    void insertFromMimeData(const QMimeData *source) override;
    QMimeData *createMimeDataFromSelection() const override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // Whether the text, put in place of the selection, leaves a message the server takes.
    bool fitsOneMessage(const QString &text) const;
    // editOpen: the paste's first slice, whose undo step is open already.
    void insertNextSlice(bool editOpen);
    // Inserts text at the cursor in paragraphs of at most kPieceCharacters.
    static void insertInPieces(QTextCursor &cursor, const QString &text);
    void stopOnRemoval(int position, int removed);
    void hideNote();
    // The note across the top, the text below it while it shows.
    void placeNote();

    QTextCursor _feed; // where the rest of a paste goes
    QString _rest;     // the paste, of which what follows _restFrom is still to come
    int _restFrom = 0;
    QTimer _feedTimer;
    bool _feeding = false;
    QString _refusalNote;
    QLabel *_note = nullptr; // child, made with the first note
    QTimer _noteTimer;
};
