/*
 * Shows a text over its parent's other widgets and takes it down by timer, by the close button or
 * at the owner's call. Both show methods end in showText, and hideTip ends the current showing
 * before it hides the widget. The counter _showing ties each one-shot timer to the showing it was
 * started in, while restart mode uses the single _restartTimer instead.
 */
#include "ActionResultTip.h"

#include "FrameLook.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>

ActionResultTip::ActionResultTip(const QSize &size, const QPoint &position, const QString &firstText, QWidget *parent)
    : QWidget(parent)
{
    gAppInitFrameResources();
    setStyleSheet(
        QStringLiteral("color: rgb(255, 255, 255); background-image: url(:/images/clouddisk/action_result.png);"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *indent = new QLabel(this);
    indent->setFixedWidth(9);
    layout->addWidget(indent);
    _label = new QLabel(firstText, this);
    _label->setObjectName(QStringLiteral("_resultLabel"));
    // The results carry server messages, paths and names: shown as typed, never as markup.
    _label->setTextFormat(Qt::PlainText);
    layout->addWidget(_label);
    auto *close = new QPushButton(this);
    close->setObjectName(QStringLiteral("_resultClose"));
    close->setFlat(true);
    close->setFixedSize(28, 28);
    close->setIcon(QIcon(QStringLiteral(":/images/clouddisk/cloud_myshare_normal.png")));
    close->setStyleSheet(QStringLiteral("border:0px;"));
    connect(close, &QPushButton::clicked, this, &ActionResultTip::hideTip);
    layout->addWidget(close);
    setFixedSize(size);
    move(position);
    // Hidden explicitly, the bar stays down when its parent is shown later, until showText calls
    // show().
    hide();

    // Never earlier than promised (a coarse timer may fire a little early).
    _restartTimer.setTimerType(Qt::PreciseTimer);
    _restartTimer.setSingleShot(true);
    _restartTimer.setInterval(kHideAfterMs);
    connect(&_restartTimer, &QTimer::timeout, this, &ActionResultTip::hideTip);
}

void ActionResultTip::showResult(const QString &text)
{
    showText(text);
    if (_restartOnShow)
        _restartTimer.start();
    else
        QTimer::singleShot(kHideAfterMs, Qt::PreciseTimer, this, [this, showing = _showing] {
            // Results at 0 and 1500 ms capture the same count: the first timer hides the bar at
            // 2000 ms and raises the count, so the one due at 3500 ms finds a mismatch and does
            // nothing.
            if (showing == _showing)
                hideTip();
        });
}

void ActionResultTip::showUntilHidden(const QString &text)
{
    // Comes first, or a timer left from an earlier result would hide the pinned text.
    endShowing();
    showText(text);
}

QString ActionResultTip::text() const
{
    return _label->text();
}

void ActionResultTip::setRestartOnShow(bool restart)
{
    _restartOnShow = restart;
}

void ActionResultTip::hideTip()
{
    endShowing();
    hide();
}

void ActionResultTip::endShowing()
{
    // The timers of the results shown so far hide nothing any more.
    ++_showing;
    // This timer calls hideTip without comparing counts, so it has to be stopped.
    _restartTimer.stop();
}

void ActionResultTip::showText(const QString &text)
{
    _label->setText(text);
    show();
    raise();
}
