#pragma once

#include <QPoint>
#include <QSize>
#include <QString>
#include <QTimer>
#include <QWidget>

class QLabel;

// The short bar that tells the result of an action: the text (plain, it often carries server
// messages and names) on the result picture, and a close button. Its owner places it over a
// view and sets its object name; it starts hidden.
class ActionResultTip : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kHideAfterMs = 2000;

    ActionResultTip(const QSize &size, const QPoint &position, const QString &firstText, QWidget *parent);

    // Shows the text and hides the bar kHideAfterMs later. By default each result starts its
    // own timer and earlier ones run on while the bar stays up, so quick results show the last
    // text and go kHideAfterMs after the first; with restartOnShow the bar stays kHideAfterMs
    // after the last.
    void showResult(const QString &text);
    // Shows the text until the bar is closed or hidden by its owner.
    void showUntilHidden(const QString &text);
    QString text() const;

    void setRestartOnShow(bool restart);

public slots:
    void hideTip();

private:
    void showText(const QString &text);
    void endShowing();

    QLabel *_label = nullptr;
    bool _restartOnShow = false;
    // Counts the times the bar was hidden or pinned: a result's timer hides only its own showing.
    quint64 _showing = 0;
    QTimer _restartTimer;
};
