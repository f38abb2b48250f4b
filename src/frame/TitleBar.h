#pragma once

#include <QPoint>
#include <QWidget>

#include <memory>

class QToolButton;
class TitleBarForm;

// The bar at the top of every frame dialog: icon, title and window buttons, plus the page
// tabs, activity and menu buttons and sync status strip that only the main window shows.
// Dragging it moves its window.
class TitleBar : public QWidget
{
    Q_OBJECT
public:
    // The parent is the window the bar belongs to: the close and minimise buttons act on it.
    explicit TitleBar(QWidget *parent);
    ~TitleBar() override;

    void setTitle(const QString &title);
    void setTitleIcon(const QString &resourcePath, const QSize &size);
    void setBackground(const QString &resourcePath);
    void setTitleLabelVisible(bool visible);
    void setTitleIconVisible(bool visible);
    void setCloudDiskButtonVisible(bool visible);
    void setSyncDiskButtonVisible(bool visible);
    void setChatButtonVisible(bool visible);
    void setDynamicButtonVisible(bool visible);
    void setMenuButtonVisible(bool visible);
    void setSetupButtonVisible(bool visible);
    void setMinimizeButtonVisible(bool visible);
    void setMaximizeButtonVisible(bool visible);
    void setCloseButtonVisible(bool visible);
    void setSyncStatusVisible(bool visible);
    void setDraggable(bool draggable);
    bool isDraggable() const { return _draggable; }
    QToolButton *setupButton() const;

    // The bar's widgets, public so that the windows can restyle and connect them.
    std::unique_ptr<TitleBarForm> ui;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    bool startsDrag(const QPoint &position) const;

    QPoint _dragPosition;
    bool _dragging = false;
    bool _draggable = true;
};
