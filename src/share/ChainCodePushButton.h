#pragma once

#include <QPixmap>
#include <QPushButton>

#include <memory>

class QLabel;

// The "save QR code" button of an expanded link row: while the pointer is over it, the link's
// QR code hangs below it in a pop-up; a click saves a picture of that pop-up.
class ChainCodePushButton : public QPushButton
{
    Q_OBJECT
public:
    static const int PopupSide = 150;
    static const int CodeSide = 140;
    static const int LogoSide = 30;

    ChainCodePushButton(QWidget *parent, const QString &linkAddress);
    ~ChainCodePushButton() override;

    // A picture of the whole pop-up; null while no QR code could be made.
    QPixmap grabQRCode() const;
    bool hasQRCode() const;
    // The pop-up, for whoever shows what the user sees; null until the first successful hover.
    QLabel *popup() const;

protected slots:
    void showQRcodeDlg();

protected:
    bool event(QEvent *event) override;

private:
    bool makePopup();

    // A top-level tool-tip window: owned here, as it has no parent to go with.
    std::unique_ptr<QLabel> _popup;
    QString _linkAddress;
};
