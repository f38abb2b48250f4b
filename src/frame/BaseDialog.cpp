#include "BaseDialog.h"

#include "DialogAutoAnswer.h"
#include "FrameLook.h"
#include "TitleBar.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCoreApplication>
#include <QDesktopWidget>
#include <QEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMovie>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QMap<QString, BaseDialog *> &openDialogs()
{
    static QMap<QString, BaseDialog *> dialogs;
    return dialogs;
}

// Shared by every dialog of the run and decoded once: top, bottom, left, right.
const QList<QPixmap> &frameImages()
{
    static const QList<QPixmap> images = [] {
        gAppInitFrameResources();
        return QList<QPixmap>{QPixmap(QStringLiteral(":/images/base/frame/frame_top.png")),
                              QPixmap(QStringLiteral(":/images/base/frame/frame_bottom.png")),
                              QPixmap(QStringLiteral(":/images/base/frame/frame_left.png")),
                              QPixmap(QStringLiteral(":/images/base/frame/frame_right.png"))};
    }();
    return images;
}

Qt::WindowFlags frameFlags(Qt::WindowFlags flags)
{
    return flags | Qt::FramelessWindowHint | Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint
           | Qt::WindowSystemMenuHint | Qt::Dialog;
}

void drawStrip(QPainter &painter, const QRect &target, const QPixmap &image)
{
    if (!image.isNull())
        painter.drawPixmap(target, image);
}

} // namespace

const QMap<QString, BaseDialog *> &gOpenDialogs()
{
    return openDialogs();
}

BaseDialog::BaseDialog(QWidget *parent, bool thinFrame, Qt::WindowFlags flags)
    : QDialog(parent, flags)
    , _titleBar(nullptr)
    , _centralWidget(nullptr)
    , _loadingWidget(nullptr)
    , _loadingLabel(nullptr)
    , _loadingAnimationLabel(nullptr)
{
    gAppInitFrameResources();
    QWidget::setWindowFlags(frameFlags(flags));
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowModality(Qt::WindowModal);
    setWindowIcon(QIcon(QStringLiteral(":/images/base/app_icon.png")));

    _titleBar = new TitleBar(this);
    _titleBar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    _centralWidget = new QWidget(this);
    _centralWidget->setObjectName(QStringLiteral("Dialog_central_widget"));
    _centralWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(_titleBar);
    layout->addWidget(_centralWidget);
    layout->setSpacing(0);
    if (thinFrame)
        layout->setContentsMargins(1, 1, 1, 1);

    _titleBar->setCloudDiskButtonVisible(false);
    _titleBar->setSyncDiskButtonVisible(false);
    _titleBar->setChatButtonVisible(false);
    _titleBar->setDynamicButtonVisible(false);
    _titleBar->setMenuButtonVisible(false);
    _titleBar->setSetupButtonVisible(false);
    _titleBar->setSyncStatusVisible(false);
    _titleBar->setMaximizeButtonVisible(false);
    _titleBar->setMinimizeButtonVisible(true);
    _titleBar->setCloseButtonVisible(true);
    _titleBar->setFixedHeight(60);

    // The overlay floats over the form, outside every layout.
    _loadingWidget = new QWidget(this);
    _loadingWidget->setObjectName(QStringLiteral("_loadingWidget"));
    _loadingWidget->setFixedSize(130, 50);
    auto *loadingLayout = new QVBoxLayout(_loadingWidget);
    _loadingLabel = new QLabel(_loadingWidget);
    _loadingAnimationLabel = new QLabel(_loadingWidget);
    loadingLayout->addWidget(_loadingLabel);
    loadingLayout->addWidget(_loadingAnimationLabel);
    _loadingLabel->setAlignment(Qt::AlignCenter);
    _loadingAnimationLabel->setAlignment(Qt::AlignCenter);
    _loadingLabel->setStyleSheet(QStringLiteral("color: rgb(102, 168, 255);"));
    _loadingLabel->setText(QStringLiteral("正在加载数据"));
    _loadingMovie = std::make_unique<QMovie>(QStringLiteral(":images/base/animation.gif"), QByteArray());
    _loadingAnimationLabel->setMovie(_loadingMovie.get());
    _loadingMovie->stop();
    _loadingWidget->hide();

    connect(this, &QDialog::finished, this, &BaseDialog::dialogFinished);
    connect(_titleBar->setupButton(), &QToolButton::clicked, this, &BaseDialog::showNetworkProxyWidget);
}

BaseDialog::~BaseDialog()
{
    // A dialog shown and never finished must not stay reachable. The class name cannot be
    // asked for here (a destructor sees the base class), so the entry is found by pointer.
    QMap<QString, BaseDialog *> &dialogs = openDialogs();
    for (auto it = dialogs.begin(); it != dialogs.end();) {
        if (it.value() == this)
            it = dialogs.erase(it);
        else
            ++it;
    }
    delete _loadingWidget;
}

void BaseDialog::setTitle(const QString &title)
{
    if (_titleBar)
        _titleBar->setTitle(title);
    setWindowTitle(title);
}

void BaseDialog::setTitleIcon(const QString &resourcePath, const QSize &size)
{
    if (_titleBar)
        _titleBar->setTitleIcon(resourcePath, size);
}

void BaseDialog::setTitleBarBackground(const QString &resourcePath)
{
    if (_titleBar)
        _titleBar->setBackground(resourcePath);
}

void BaseDialog::setTitleBarHeight(int height)
{
    if (_titleBar)
        _titleBar->setFixedHeight(height);
}

void BaseDialog::setTitleBarWidth(int width)
{
    if (_titleBar)
        _titleBar->setFixedWidth(width);
}

void BaseDialog::setTitleIconVisible(bool visible)
{
    if (_titleBar)
        _titleBar->setTitleIconVisible(visible);
}

void BaseDialog::setTitleLabelVisible(bool visible)
{
    if (_titleBar)
        _titleBar->setTitleLabelVisible(visible);
}

void BaseDialog::setCloudDiskButtonVisible(bool visible)
{
    if (_titleBar)
        _titleBar->setCloudDiskButtonVisible(visible);
}

void BaseDialog::setSyncDiskButtonVisible(bool visible)
{
    if (_titleBar)
        _titleBar->setSyncDiskButtonVisible(visible);
}

void BaseDialog::setChatButtonVisible(bool visible)
{
    if (_titleBar)
        _titleBar->setChatButtonVisible(visible);
}

void BaseDialog::setDynamicButtonVisible(bool visible)
{
    if (_titleBar)
        _titleBar->setDynamicButtonVisible(visible);
}

void BaseDialog::setMenuButtonVisible(bool visible)
{
    if (_titleBar)
        _titleBar->setMenuButtonVisible(visible);
}

void BaseDialog::setSetupButtonVisible(bool visible)
{
    if (_titleBar)
        _titleBar->setSetupButtonVisible(visible);
}

void BaseDialog::setMinimizeButtonVisible(bool visible)
{
    if (_titleBar)
        _titleBar->setMinimizeButtonVisible(visible);
}

void BaseDialog::setMaximizeButtonVisible(bool visible)
{
    if (_titleBar)
        _titleBar->setMaximizeButtonVisible(visible);
}

void BaseDialog::setCloseButtonVisible(bool visible)
{
    if (_titleBar)
        _titleBar->setCloseButtonVisible(visible);
}

void BaseDialog::setTitleBarDraggable(bool draggable)
{
    if (_titleBar)
        _titleBar->setDraggable(draggable);
}

void BaseDialog::showLoading(const QPoint &position)
{
    _loadingWidget->move(position);
    _loadingWidget->show();
    _loadingWidget->raise();
    _loadingMovie->start();
}

void BaseDialog::hideLoading()
{
    _loadingWidget->hide();
    _loadingMovie->stop();
}

void BaseDialog::setLoadingText(const QString &text)
{
    _loadingLabel->setText(text);
}

void BaseDialog::setCenterOnShow(bool center)
{
    _centerOnShow = center;
}

void BaseDialog::setWindowFlags(Qt::WindowFlags flags)
{
    QWidget::setWindowFlags(frameFlags(flags));
}

int BaseDialog::exec()
{
    return DialogAutoAnswer::exec(this);
}

bool BaseDialog::runModalStep(const std::function<void()> &step)
{
    const QPointer<BaseDialog> self(this);
    ++_modalSteps;
    step();
    if (!self)
        return false;
    if (--_modalSteps == 0 && _closeAfterSteps)
        QTimer::singleShot(0, this, &BaseDialog::closeAfterSteps);
    return true;
}

void BaseDialog::closeAfterSteps()
{
    // Another step may have begun since the last one returned.
    if (_modalSteps > 0 || !_closeAfterSteps)
        return;
    _closeAfterSteps = false;
    close();
}

bool BaseDialog::activateDialog(const QString &className)
{
    BaseDialog *dialog = findDialog(className);
    if (!dialog)
        return false;
    if (dialog->isMinimized())
        dialog->showNormal();
    dialog->activateWindow();
    return true;
}

BaseDialog *BaseDialog::findDialog(const QString &className)
{
    return openDialogs().value(className, nullptr);
}

void BaseDialog::closeDialog(const QString &className)
{
    BaseDialog *dialog = findDialog(className);
    if (!dialog)
        return;
    // Closed now, a dialog that deletes itself would go under its own chooser or box, whose
    // loop is still running.
    if (dialog->_modalSteps > 0) {
        dialog->_closeAfterSteps = true;
        return;
    }
    dialog->close();
}

void BaseDialog::closeAllDialogsExcept(const QStringList &classNames)
{
    // Closing one dialog may finish others; each key is looked up again before its close.
    const QStringList keys = openDialogs().keys();
    for (const QString &key : keys) {
        if (!classNames.contains(key))
            closeDialog(key);
    }
}

void BaseDialog::keyPressEvent(QKeyEvent *event)
{
    // As in any desktop dialog: Esc cancels, Return and Enter press the default button, Space
    // presses the focused button (the button's own handling).
    if (!_dialogKeys)
        return;
    switch (event->key()) {
    case Qt::Key_Escape:
        if (event->modifiers() == Qt::NoModifier)
            reject();
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        pressDefaultButton();
        break;
    default:
        break;
    }
}

void BaseDialog::pressDefaultButton()
{
    QWidget *focused = focusWidget();
    // A list or tree has taken Return for its current row: that is no answer to the dialog.
    if (qobject_cast<QAbstractItemView *>(focused))
        return;
    const auto pressable = [](const QPushButton *button) {
        return button && button->isVisible() && button->isEnabled();
    };
    if (auto *button = qobject_cast<QPushButton *>(focused); pressable(button)) {
        button->click();
        return;
    }
    for (const QPointer<QPushButton> &button : qAsConst(_defaultButtons)) {
        if (pressable(button)) {
            button->click();
            return;
        }
    }
    // A dialog with no button at all (关于) takes Return as its one answer.
    const QList<QPushButton *> buttons = findChildren<QPushButton *>();
    if (std::none_of(buttons.cbegin(), buttons.cend(), pressable))
        accept();
}

void BaseDialog::paintEvent(QPaintEvent *)
{
    const QList<QPixmap> &images = frameImages();
    const int w = width();
    const int h = height();
    const int t = images.at(0).height();
    const int b = images.at(1).height();
    const int l = images.at(2).width();
    const int r = images.at(3).width();

    QPainter painter(this);
    drawStrip(painter, QRect(10, 5, w - 20, t), images.at(0));
    drawStrip(painter, QRect(l + 5, h - t - 5, w - l - r - 10, b), images.at(1));
    drawStrip(painter, QRect(5, t, l, h + 2 - t - b), images.at(2));
    drawStrip(painter, QRect(w - r - 5, t, r, h + 2 - t - b), images.at(3));
    painter.setPen(QColor(QStringLiteral("#27609d")));
    painter.drawRect(rect().adjusted(10, 10, -11, -11));
}

namespace {

void keepPlacedPosition(QWidget *window)
{
    // Some window managers (openbox among them) map a frameless window where it was asked to
    // be, yet the only position the window then learns is the origin: every pop-up and menu
    // placed from its widgets would open at the wrong place. While it still believes it sits
    // at the origin it is put where it was placed once more, which the window manager then
    // confirms.
    const QPoint placed = window->pos();
    if (placed.isNull())
        return;
    for (int delayMs : {0, 100, 500}) {
        QTimer::singleShot(delayMs, window, [window, placed] {
            if (window->isVisible() && window->pos().isNull())
                window->move(placed);
        });
    }
}

} // namespace

void BaseDialog::showEvent(QShowEvent *event)
{
    openDialogs().insert(QString::fromLatin1(metaObject()->className()), this);
    if (_firstShow) {
        _firstShow = false;
        // The buttons the dialog made default itself, before QDialog picks one of its own
        // after the first show (which may be any button that takes the focus).
        for (QPushButton *button : findChildren<QPushButton *>()) {
            if (button->isDefault())
                _defaultButtons.append(button);
        }
        // Unless the dialog put the focus elsewhere, it opens on its default button (Space).
        if (!focusWidget()) {
            for (QPushButton *button : qAsConst(_defaultButtons)) {
                if (button->isVisibleTo(this) && (button->focusPolicy() & Qt::TabFocus)) {
                    button->setFocus();
                    break;
                }
            }
        }
        if (_centerOnShow) {
            const QWidget *desktop = QApplication::desktop();
            move((desktop->width() - width()) / 2, (desktop->height() - height()) / 2);
        }
        keepPlacedPosition(this);
    }
    QCoreApplication::postEvent(this, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
    // Not QDialog's handling, which would place the dialog over its parent again.
    QWidget::showEvent(event);
}

void BaseDialog::dialogFinished(int)
{
    openDialogs().remove(QString::fromLatin1(metaObject()->className()));
}

void BaseDialog::showNetworkProxyWidget() {}

QWidget *BaseDialog::addFormHolder()
{
    auto *formHolder = new QWidget(_centralWidget);
    auto *layout = new QVBoxLayout(_centralWidget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(formHolder);
    return formHolder;
}
