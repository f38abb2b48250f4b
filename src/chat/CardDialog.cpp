/*
 * Shows one person's card in a two-page widget and paints the balloon around it. showCard() goes
 * back to page 0 and asks the client for the card; loadFinishedSlot() then either writes an error
 * text on that page or switches to page 1 and has the details filled in. _isFriend, taken from the
 * last card filled in, decides both the link's wording and what a click on it does. The frame and
 * pointer are drawn by the dialog itself, beneath the child widgets.
 */
#include "CardDialog.h"

#include "AppPaths.h"
#include "CardClient.h"
#include "CardPainting.h"
#include "DiscussionPictures.h"
#include "FormatHelpers.h"
#include "RichTextHelpers.h"
#include "ui_CardDialogWidget.h"

#include <QEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {

const QSize kCardSize(350, 210);
const int kPhotoSize = 80;

QString decoded(const QVariant &value)
{
    return gAppPercentDecodeVariant(value.toString()).toString();
}

// One line of a label, cut at the right to the label's width.
QString elided(const QLabel *label, const QString &text)
{
    // The width is the label's present one, so the label must have been laid out before this is
    // called.
    return label->fontMetrics().elidedText(text, Qt::ElideRight, label->contentsRect().width());
}

QPixmap defaultPhoto()
{
    return QPixmap(QStringLiteral(":/images/base/user_default_iamge_70x70.png"))
        .scaled(kPhotoSize, kPhotoSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace

CardDialog::CardDialog(QWidget *parent)
    : QWidget(parent)
    , _ui(std::make_unique<Ui::CardDialogWidget>())
    , _container(new QWidget(this))
    , _cardClient(new CardClient(this))
{
    gAppInitDiscussionPictures();
    _container->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_container);
    _ui->setupUi(_container);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(kCardSize);
    _ui->_photoLabel->setImageSize(QSize(kPhotoSize, kPhotoSize));

    connect(_cardClient, &CardClient::loadFinished, this, &CardDialog::loadFinishedSlot);
    connect(_ui->_addFriend, &QLabel::linkActivated, this, &CardDialog::addFriendSlot);
}

// Defined here because the unique_ptr needs the complete Ui::CardDialogWidget to delete it, and
// the header only declares that type.
CardDialog::~CardDialog() = default;

void CardDialog::setArrowDirection(int direction)
{
    _arrowDirection = direction;
}

void CardDialog::showCard(const QString &userId)
{
    _ui->stackedWidget->setCurrentIndex(0);
    _cardClient->loadCard(userId);
    // The link is hidden on the user's own card, so nobody can add themselves.
    _ui->_addFriend->setVisible(userId != gAppCurrentUserId());
    // A card that may not show them leaves them empty, also after one that did.
    _ui->_mobileLabel->clear();
    _ui->_emailLabel->clear();
    _ui->_telLabel->clear();
}

void CardDialog::showLoading()
{
    show();
    // showCard() switches to this label's page but does not set its text; this replaces an error
    // text left by an earlier card.
    _ui->label->setText(QStringLiteral("正在加载数据..."));
}

bool CardDialog::event(QEvent *event)
{
    // Leaving the card hides it, and the event still goes on to QWidget for its normal handling.
    if (event->type() == QEvent::Leave)
        hide();
    return QWidget::event(event);
}

void CardDialog::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    // For the 350 x 210 card the frame runs from x 9 to 339 and y 9 to 199. The pointer's tip then
    // lies at x 9 - 9 = 0 or 339 + 10 = 349, just inside the widget; a smaller margin would cut it
    // off.
    const QRect frame = gCardFrameRect(rect());
    painter.setPen(gCardFrameColour());
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(frame);

    const CardPointer pointer = gCardPointer(frame, _arrowDirection);
    // Switched on only after the frame is drawn, so smoothing affects the pointer's slanted sides
    // and not the frame's straight lines.
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(pointer.fill);
    painter.drawPolygon(pointer.triangle);
}

void CardDialog::addFriendSlot(const QString &link)
{
    // The link carries the user id that showDetails() put into its href. _isFriend stays as it is
    // here; the next card loaded sets it again.
    if (_isFriend)
        _cardClient->deleteFriend(link);
    else
        _cardClient->addFriend(link);
    hide();
}

void CardDialog::loadFinishedSlot(const QString &userId, const QVariantMap &card)
{
    // A card without a result reads as 0 and so counts as failed, like the client's own -1. Page 0
    // is still showing from showCard(), so the text is seen at once.
    if (card.value(QStringLiteral("result")).toInt() != 200) {
        _ui->label->setText(card.value(QStringLiteral("desc")).toString());
        return;
    }
    // Showing the page lays it out, so the labels' widths are right before texts are cut to them.
    _ui->stackedWidget->setCurrentIndex(1);
    showDetails(userId, card);
}

void CardDialog::showDetails(const QString &userId, const QVariantMap &card)
{
    // Every text from the server is plain text: the labels show markup as written.
    _ui->_nameLabel->setText(decoded(card.value(QStringLiteral("name"))));

    const QString department = QStringLiteral("部门：") + card.value(QStringLiteral("orgs")).toString();
    _ui->_deptLabel->setToolTip(gAppToolTipFromPlainText(department));
    // The label holds the cut text, the tool tip above the whole of it.
    _ui->_deptLabel->setText(elided(_ui->_deptLabel, department));

    _ui->_titleLabel->setText(QStringLiteral("职务：") + decoded(card.value(QStringLiteral("title"))));

    // When the card is not visible to this user, the three labels stay as showCard() cleared them.
    if (card.value(QStringLiteral("visible")).toBool()) {
        _ui->_mobileLabel->setText(QStringLiteral("手机：") + card.value(QStringLiteral("mobile")).toString());
        _ui->_emailLabel->setText(QStringLiteral("邮箱：") + card.value(QStringLiteral("email")).toString());
        const QString tel = card.value(QStringLiteral("tel")).toString();
        _ui->_telLabel->setText(tel.isEmpty() ? QStringLiteral("没有更多信息") : QStringLiteral("固话：") + tel);
    }

    const QString signature = decoded(card.value(QStringLiteral("signature")));
    if (signature.isEmpty()) {
        _ui->_signatureLabel->setToolTip(gAppToolTipFromPlainText(QStringLiteral("无个性签名")));
        _ui->_signatureLabel->setText(QStringLiteral("无个性签名"));
    } else {
        _ui->_signatureLabel->setToolTip(gAppToolTipFromPlainText(signature));
        QString oneLine = signature;
        // CR LF goes first so that it becomes a single blank; replacing the line feeds first would
        // leave the carriage returns behind. The tool tip is given the text with its line breaks.
        oneLine.replace(QStringLiteral("\r\n"), QStringLiteral(" ")).replace(QLatin1Char('\n'), QLatin1Char(' '));
        _ui->_signatureLabel->setText(elided(_ui->_signatureLabel, oneLine));
    }

    showPhoto(userId, card.value(QStringLiteral("photo")).toString());

    // Must be set before the link's text, which is chosen by it, and so that wording and action
    // agree in addFriendSlot().
    _isFriend = card.value(QStringLiteral("is_friend")).toBool();
    // The two-argument arg() fills both places in one pass, so a percent sign in the user id is
    // not taken for a place marker.
    _ui->_addFriend->setText(
        QStringLiteral("<a href='%1'><span style='color:rgb(0, 85, 255);text-decoration:none;'>%2</span></a>")
            .arg(gAppEscapedRichText(userId),
                 _isFriend ? QStringLiteral("取消常用联系人") : QStringLiteral("添加常用联系人")));
}

void CardDialog::showPhoto(const QString &userId, const QString &photo)
{
    // The default picture shows until this person's photo arrives, never the previous one's;
    // an empty URL also ends a load still running for the previous card.
    _ui->_photoLabel->setDefaultPixmap(defaultPhoto());
    _ui->_photoLabel->setUrl(photo.isEmpty() ? QString() : gAppPhotoUrl(1, userId, kPhotoSize, photo));
}
