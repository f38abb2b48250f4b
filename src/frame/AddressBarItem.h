#pragma once

#include <QPixmap>
#include <QPushButton>

// One name of the address bar. The right 15 pixels carry the separator arrow; a press on
// either part reports the item's position in the path list.
class AddressBarItem : public QPushButton
{
    Q_OBJECT
public:
    explicit AddressBarItem(int index, QWidget *parent = nullptr);

    int index() const { return _index; }
    void setRoot(bool root);
    bool isRoot() const { return _isRoot; }
    void setClickable(bool clickable);
    bool isClickable() const { return _clickable; }
    void setMaxWidth(int width);
    void setRootPixmap(const QPixmap &pixmap);

    // The width the item fixes for itself when painting its text: the text plus room for
    // the arrow, at most the maximum width, and 25 pixels more for the root picture.
    int widthForText(const QString &text) const;
    // Fixes the item's width to widthForText(text()); painting does it again after a change.
    void fitWidth();
    // The text as painted: elided at its right end when it does not fit the maximum width.
    QString shownText() const;

    // The width of the arrow part at the right edge.
    static constexpr int kArrowWidth = 15;

signals:
    void btnClicked(const int &index);
    void menuClicked(const int &index);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool _isRoot = false;
    bool _clickable = true;
    int _index;
    int _maxWidth = 90;
    QPixmap _rootPixmap;
};
