#pragma once

#include <QVariantMap>
#include <QWidget>

#include <memory>

class CardClient;

namespace Ui {
class CardDialogWidget;
}

// The contact card: a small balloon beside the pointer with a colleague's photo, name,
// department, title, phone numbers, e-mail and signature, and a link that adds the colleague
// to the frequent contacts or removes them. A child widget of the main window, which places
// it, picks the pointer's side and hides it again.
class CardDialog : public QWidget
{
    Q_OBJECT
public:
    explicit CardDialog(QWidget *parent = nullptr);
    ~CardDialog() override;

    // 0 left near the top, 1 left near the bottom, 2 right near the top, 3 right near the
    // bottom; it shows at the next paint.
    void setArrowDirection(int direction);
    // Starts over from the loading page and asks for the person's card.
    void showCard(const QString &userId);
    void showLoading();
    // The owner connects the client's addFriendFinish() and deleteFriendFinish().
    CardClient *cardClient() const { return _cardClient; }

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

protected slots:
    void addFriendSlot(const QString &link);
    void loadFinishedSlot(const QString &userId, const QVariantMap &card);

private:
    void showDetails(const QString &userId, const QVariantMap &card);
    void showPhoto(const QString &userId, const QString &photo);

    std::unique_ptr<Ui::CardDialogWidget> _ui;
    QWidget *_container = nullptr;
    CardClient *_cardClient = nullptr;
    int _arrowDirection = 0;
    bool _isFriend = false;
};
