#pragma once

#include <QStackedWidget>

class AddressBarButton;

// The breadcrumb strip above a cloud-folder list. It holds only names; the owner keeps the
// folder ids in the same order and navigates to the level whose position the row reports.
class AddressBarWidget : public QStackedWidget
{
    Q_OBJECT
public:
    explicit AddressBarWidget(QWidget *parent = nullptr);

    // Element 0 is the root's display name, the last the current folder's name.
    void setPathList(const QStringList &names);
    // Take effect from the next setPathList on.
    void setPixmap(const QPixmap &pixmap);
    void setItemMaxWidth(int width);
    // See AddressBarButton::setItemEnabled.
    void setItemEnabled(int pathIndex, bool enabled);

    AddressBarButton *buttonRow() const { return _row; }

private:
    AddressBarButton *_row;
};
