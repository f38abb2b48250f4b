/*
 * Builds the QR pop-up lazily and reuses it. event() reacts to the pointer entering and leaving;
 * the first successful enter creates the label through makePopup(), later ones only place and show
 * it again, and it lives as long as the button.
 */
#include "ChainCodePushButton.h"

#include "QRCode.h"
#include "ShareWindows.h"

#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcChainCodeButton, "vek.share.chaincodebutton")

ChainCodePushButton::ChainCodePushButton(QWidget *parent, const QString &linkAddress)
    : QPushButton(parent)
    , _linkAddress(linkAddress)
{
    gAppInitShareResources(); // the logo over the code
}

ChainCodePushButton::~ChainCodePushButton() = default;

QPixmap ChainCodePushButton::grabQRCode() const
{
    return _popup ? _popup->grab() : QPixmap();
}

bool ChainCodePushButton::hasQRCode() const
{
    return _popup != nullptr;
}

QLabel *ChainCodePushButton::popup() const
{
    return _popup.get();
}

bool ChainCodePushButton::event(QEvent *event)
{
    if (event->type() == QEvent::Enter && !_linkAddress.isEmpty())
        showQRcodeDlg();
    else if (event->type() == QEvent::Leave && _popup)
        _popup->hide();
    // Enter and leave are passed on as well, so the button's own handling of them still runs.
    return QPushButton::event(event);
}

void ChainCodePushButton::showQRcodeDlg()
{
    // A code that could not be made is tried again on the next hover.
    if (!_popup && !makePopup())
        return;
    // Aligns the right edges by starting one pop-up width left of the button's bottom right
    // corner; worked out on each hover because the button may have moved.
    _popup->move(mapToGlobal(rect().bottomRight() - QPoint(_popup->width(), 0)));
    _popup->show();
}

bool ChainCodePushButton::makePopup()
{
    QImage code;
    if (!generateQRCode(_linkAddress, &code) || code.isNull()) {
        qCWarning(lcChainCodeButton) << "no QR code for a link address of" << _linkAddress.size() << "characters";
        return false;
    }
    auto popup = std::make_unique<QLabel>(nullptr, Qt::ToolTip);
    popup->setAlignment(Qt::AlignCenter);
    popup->setFixedSize(PopupSide, PopupSide);
    // Centred in the 150 pixel label, the 140 pixel code keeps a margin of 5 on each side.
    popup->setPixmap(QPixmap::fromImage(code).scaled(CodeSide, CodeSide, Qt::IgnoreAspectRatio));
    gAppAddQrLogo(popup.get(), PopupSide, LogoSide);
    // Stored only once complete, so a set _popup means there is a picture to grab.
    _popup = std::move(popup);
    return true;
}
