#include "PanelTipButton.h"

#include <QEvent>
#include <QFontMetrics>

namespace {

// Room around the tip's text.
constexpr int kTipPadding = 10;
// The tip sits this far above the button.
constexpr int kTipGap = 8;

} // namespace

PanelTipButton::PanelTipButton(QWidget *parent)
    : QToolButton(parent)
    // A window of its own, so that it may stand above the panel's top edge.
    , _tipLabel(std::make_unique<QLabel>(nullptr, Qt::ToolTip))
{
    _tipLabel->setAlignment(Qt::AlignCenter);
}

PanelTipButton::~PanelTipButton() = default;

void PanelTipButton::setTipText(const QString &text)
{
    _tipLabel->setText(text);
    // The font the button shows, once the panel's style sheet has reached it.
    ensurePolished();
    _tipLabel->setFixedWidth(QFontMetrics(font()).horizontalAdvance(text) + kTipPadding);
}

void PanelTipButton::setTipStyleSheet(const QString &tipStyle, const QString &buttonStyle)
{
    _tipLabel->setStyleSheet(tipStyle);
    setStyleSheet(buttonStyle);
}

bool PanelTipButton::event(QEvent *event)
{
    if (event->type() == QEvent::Enter && !_tipLabel->text().isEmpty()) {
        _tipLabel->show();
        _tipLabel->move(mapToGlobal(QPoint(0, 0)) - QPoint(0, _tipLabel->height() + kTipGap));
    } else if (event->type() == QEvent::Leave) {
        _tipLabel->hide();
    }
    return QToolButton::event(event);
}
