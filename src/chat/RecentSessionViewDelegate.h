#pragma once

#include <QStyledItemDelegate>
#include <QVariantMap>

class QFontMetrics;

// Paints a row of the recent-session list: picture, name (with a discussion's type) and the
// red unread badge. The rows are 50 px high by the main window's style sheet.
class RecentSessionViewDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit RecentSessionViewDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // "" for 0 or less, "99+" above 99, else the number.
    static QString badgeText(int unread);
    // The painted name: a one-to-one name elided to 110 px; a discussion's to 70 px followed by its type suffix.
    static QString nameText(const QVariantMap &session, const QFontMetrics &metrics);
};
