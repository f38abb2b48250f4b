#pragma once

#include <QPoint>
#include <QTextEdit>

class TipLabel;

// The in-place rename editor of the file list. It grows with its text (in width or in
// height), keeps the last text that obeyed the name rules and shows a tip when a change
// breaks one. Losing the focus commits; Return commits through losing the focus; Escape
// cancels. Either ends the edit for good: an editor serves one rename.
class CloudDiskTextEdit : public QTextEdit
{
    Q_OBJECT
public:
    CloudDiskTextEdit(int horizontal, const int &width, const int &height, QWidget *parent);

    void setIsFolder(const bool &isFolder);
    // Shows the name without a file's last extension, all of it selected.
    void setFileName(QString name);

    QString fileName() const { return _fileName; }
    // The tip, null until the first broken rule.
    TipLabel *tipLabel() const { return _tipLabel; }

    static constexpr int kMaxNameLength = 200;
    static QString forbiddenCharactersTip();
    static QString tooLongTip();

signals:
    void fileNameChanged(const QString &name);
    void textEditHeightChanged(int height);
    void textEditWidthChanged(int width);

protected slots:
    void textAreaChanged();

protected:
    bool event(QEvent *event) override;
    void insertFromMimeData(const QMimeData *source) override;

private:
    void followDocumentSize();
    void restoreText(const QString &text, int cursorPosition);
    void showTip(const QString &text);
    void commit();
    void cancel();
    // Hides the tip and the editor; whatever the focus does afterwards commits nothing.
    void end();

    int _horizontal;
    int _width;
    int _height;
    int _maxHeight;
    int _maxWidth;
    QString _fileName;
    QPoint _tipPos;
    bool _isFolder = false;
    bool _ended = false;
    TipLabel *_tipLabel = nullptr;
};
