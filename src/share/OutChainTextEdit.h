#pragma once

#include <QTextEdit>

// The note box of a new external link: shows a grey hint while empty and reports when the
// note grows past 150 characters. The hint is real document text while it shows.
class OutChainTextEdit : public QTextEdit
{
    Q_OBJECT
public:
    explicit OutChainTextEdit(QWidget *parent = nullptr);

    static const QString &hintText();
    bool isNoteTooLong() const;

signals:
    void toMuchNote(bool tooLong);

protected slots:
    void textAreaChanged();

protected:
    bool event(QEvent *e) override;
    void paintEvent(QPaintEvent *e) override;

private:
    void showHint();

    bool _hint = true;
    QString _hintText;
};
