#pragma once

#include <QDialog>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QMovie;
class TitleBar;

// The frame of every window of the client: frameless and translucent, painting its own
// shadow and border, with a title bar on top, a central widget for the subclass's form and
// a small loading overlay. It also keeps the registry of open dialogs by class name, through
// which the tray and the session bring an open window forward or close them all.
class BaseDialog : public QDialog
{
    Q_OBJECT
public:
    explicit BaseDialog(QWidget *parent = nullptr, bool thinFrame = false, Qt::WindowFlags flags = Qt::WindowFlags());
    ~BaseDialog() override;

    void setTitle(const QString &title);
    void setTitleIcon(const QString &resourcePath, const QSize &size);
    void setTitleBarBackground(const QString &resourcePath);
    void setTitleBarHeight(int height);
    void setTitleBarWidth(int width);
    void setTitleIconVisible(bool visible);
    void setTitleLabelVisible(bool visible);
    void setCloudDiskButtonVisible(bool visible);
    void setSyncDiskButtonVisible(bool visible);
    void setChatButtonVisible(bool visible);
    void setDynamicButtonVisible(bool visible);
    void setMenuButtonVisible(bool visible);
    void setSetupButtonVisible(bool visible);
    void setMinimizeButtonVisible(bool visible);
    void setMaximizeButtonVisible(bool visible);
    void setCloseButtonVisible(bool visible);
    void setTitleBarDraggable(bool draggable);

    void showLoading(const QPoint &position);
    void hideLoading();
    void setLoadingText(const QString &text);
    void setCenterOnShow(bool center);

    // Keeps the frameless look whatever flags a subclass asks for.
    void setWindowFlags(Qt::WindowFlags flags);

    // Runs the dialog modally through the one seam that tests answer.
    int exec() override;

    // Runs a modal step of this dialog (a chooser or a box it opens over itself). A close
    // asked for through the registry meanwhile (the session going offline) waits until the
    // dialog's last step has returned and is then made from the event loop, so the dialog is
    // never deleted under its own step. False when the dialog was destroyed all the same (by
    // its owner): the caller must not touch it any more.
    bool runModalStep(const std::function<void()> &step);
    // A close waits for the running step: nothing more is to be shown in this dialog.
    bool closeHeldBack() const { return _closeAfterSteps; }

    // The registry of open dialogs, keyed by class name.
    static bool activateDialog(const QString &className);
    static BaseDialog *findDialog(const QString &className);
    static void closeDialog(const QString &className);
    static void closeAllDialogsExcept(const QStringList &classNames);

protected:
    // A widget that fills the central area, for a form's setupUi().
    QWidget *addFormHolder();
    // A window that is no dialog (the main window) keeps the keys typed in it for its fields:
    // Esc never closes it and Return presses none of its buttons.
    void setDialogKeysEnabled(bool enabled) { _dialogKeys = enabled; }

    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

protected slots:
    virtual void dialogFinished(int result);
    virtual void showNetworkProxyWidget();

protected:
    TitleBar *_titleBar;
    QWidget *_centralWidget;
    bool _firstShow = true;
    bool _centerOnShow = true;
    QWidget *_loadingWidget;
    QLabel *_loadingLabel;
    QLabel *_loadingAnimationLabel;
    std::unique_ptr<QMovie> _loadingMovie;

private:
    void closeAfterSteps();
    void pressDefaultButton();

    int _modalSteps = 0;
    bool _closeAfterSteps = false;
    bool _dialogKeys = true;
    QList<QPointer<QPushButton>> _defaultButtons;
};

// The open dialogs by class name (read-only view; the registry operations above change it).
const QMap<QString, BaseDialog *> &gOpenDialogs();
