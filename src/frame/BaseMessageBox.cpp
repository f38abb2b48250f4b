/*
 * Builds a modal box around one text and up to three buttons, and turns the way it is closed into
 * a number or a bool. The static helpers end in run(), which creates the box on the heap and
 * returns what exec() gives. The constructor lays out label and buttons first, then sizes the box
 * twice: by the line breaks in the text, then by the lines that wrapping adds. Server errors pass
 * through serverErrorText() first, which may append contact lines.
 */
#include "BaseMessageBox.h"

#include "AppPaths.h"
#include "User.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString kOk = QStringLiteral("确 定");
const QString kCancel = QStringLiteral("取 消");

// The height rule: 150 + 22 per line break, at least 200.
int heightForLineBreaks(int breaks)
{
    return qMax(200, 150 + 22 * breaks);
}

QString primaryButtonStyle()
{
    return QStringLiteral(
        "QPushButton{min-width:95px;max-width:95px;min-height:28px;max-height:28px;color:#ffffff;"
        "font-family:\"微软雅黑\";border-image:url(:/images/base/bg_button_normal.png);}"
        "QPushButton:hover{border-image:url(:/images/base/bg_button_hover.png);}"
        "QPushButton:pressed{border-image:url(:/images/base/bg_button_pressed.png);}"
        "QPushButton:disabled{color:#95c6e0;border-image:url(:/images/base/bg_disabled_button.png);}");
}

QString secondaryButtonStyle()
{
    return QStringLiteral(
        "QPushButton{min-width:95px;max-width:95px;min-height:28px;max-height:28px;color:#676767;"
        "font-family:\"微软雅黑\";border-image:url(:/images/base/bg_common_normal.png);}"
        "QPushButton:hover{border-image:url(:/images/base/bg_common_hover.png);}"
        "QPushButton:pressed{border-image:url(:/images/base/bg_common_pressed.png);}"
        "QPushButton:disabled{color:#95c6e0;}");
}

} // namespace

BaseMessageBox::BaseMessageBox(const QString &text, int, const QString &, const QString &firstButton,
                               const QString &secondButton, const QString &thirdButton, int, QWidget *parent)
    : BaseDialog(parent)
{
    // With a parent, the modality is left as it is. Without one there is no window to block, so
    // the whole application is; showServerError() always gets here, as it passes a null parent.
    if (!parent)
        setWindowModality(Qt::ApplicationModal);
    setTitleBarBackground(QStringLiteral(":/images/base/frame/frame_titlebar.png"));

    _textLabel = new QLabel(_centralWidget);
    _contentLayout = new QVBoxLayout(_centralWidget);
    _contentLayout->setContentsMargins(0, 0, 0, 0);
    _contentLayout->addSpacing(9);
    _contentLayout->addWidget(_textLabel);
    _contentLayout->addSpacing(9);
    _textLabel->setAlignment(Qt::AlignCenter);
    // Texts often come from the server: shown as they are, never as markup.
    _textLabel->setTextFormat(Qt::PlainText);
    _textLabel->setWordWrap(true);
    _textLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);

    // Without any button text the bar is not built, and the bar, its layout and the button
    // pointers stay null.
    if (!firstButton.isEmpty() || !secondButton.isEmpty() || !thirdButton.isEmpty()) {
        _buttonBar = new QWidget(_centralWidget);
        _buttonBar->setObjectName(QStringLiteral("bWidget"));
        _buttonBar->setFixedHeight(40);
        // The selector names the bar itself; a plain background rule would also reach the buttons
        // inside it.
        _buttonBar->setStyleSheet(QStringLiteral("#bWidget{background-color:white;}"));
        _buttonLayout = new QHBoxLayout(_buttonBar);
        _buttonLayout->setContentsMargins(0, 2, 8, 0);
        // The stretch pushes the buttons to the right edge. It has to go in before them, because
        // addButton() counts it to recognise the first button.
        _buttonLayout->addStretch();
        _buttonLayout->setSpacing(7);
        if (!firstButton.isEmpty()) {
            _acceptButton = addButton(firstButton, true);
            connect(_acceptButton, &QPushButton::clicked, this, &QDialog::accept);
        }
        if (!secondButton.isEmpty()) {
            _rejectButton = addButton(secondButton, false);
            connect(_rejectButton, &QPushButton::clicked, this, &QDialog::reject);
        }
        // Buttons are added in argument order, so if the first text is empty, the second or third
        // button becomes the default one but keeps its own result.
        if (!thirdButton.isEmpty()) {
            _otherButton = addButton(thirdButton, false);
            connect(_otherButton, &QPushButton::clicked, this, &BaseMessageBox::otherClicked);
        }
        _contentLayout->addWidget(_buttonBar);
    }

    setTitle(QStringLiteral("书匣"));
    setMinimizeButtonVisible(false);
    _textLabel->setStyleSheet(QStringLiteral("color:#676767;"));
    _textLabel->setText(text);
    setAttribute(Qt::WA_DeleteOnClose);
    // Sizing comes last: the measurement that follows needs the label's final style, text and the
    // width that results from this size.
    resize(sizeForText(text));
    growForWrappedLines(text);
}

// The height rule counts line breaks; a long line without one (a path, a server message)
// wraps in the label and would be cut off, so its wrapped lines count too.
void BaseMessageBox::growForWrappedLines(const QString &text)
{
    // The box has not been shown yet, so the layout is run now; otherwise the label would still
    // report a width from before the resize.
    if (QLayout *frameLayout = layout())
        frameLayout->activate();
    const QFontMetrics metrics = _textLabel->fontMetrics();
    // Measured without word wrap, yet line breaks in the text still start new lines. The
    // difference to the wrapped height is therefore just what wrapping adds, and no break is
    // counted twice.
    const int unwrappedHeight = metrics.boundingRect(QRect(0, 0, QWIDGETSIZE_MAX, QWIDGETSIZE_MAX), 0, text).height();
    const int wrappedHeight = metrics.boundingRect(QRect(0, 0, _textLabel->width(), QWIDGETSIZE_MAX),
                                                   Qt::TextWordWrap, text).height();
    // Rounded up to whole lines: with a line spacing of 20, heights of 20 unwrapped and 100
    // wrapped give (80 + 19) / 20 = 4 extra lines, and a text without breaks then gets 150 + 88 =
    // 238.
    const int extraLines = (wrappedHeight - unwrappedHeight + metrics.lineSpacing() - 1) / metrics.lineSpacing();
    if (extraLines <= 0)
        return;
    // The width stays, since a new one would change the wrapping just measured; the height can
    // only grow.
    resize(width(), qMax(height(), heightForLineBreaks(int(text.count(QLatin1Char('\n'))) + extraLines)));
}

// Needs the button bar and its layout to exist. The caller connects the returned button, which
// belongs to the bar.
QPushButton *BaseMessageBox::addButton(const QString &text, bool primary)
{
    auto *button = new QPushButton(_buttonBar);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setText(text);
    // The first button is the default one, and the box opens with the focus on it: Return
    // presses the default button (a button the user tabbed to becomes it), Space the focused one.
    const bool first = _buttonLayout->count() == 1; // only the stretch before it
    button->setAutoDefault(true);
    button->setDefault(first);
    if (primary) {
        button->setStyleSheet(primaryButtonStyle());
    } else {
        button->setObjectName(QStringLiteral("CancelButton"));
        button->setStyleSheet(secondaryButtonStyle());
    }
    // Added only after the count was taken; earlier, the first button would see two items and not
    // become the default.
    _buttonLayout->addWidget(button);
    return button;
}

QSize BaseMessageBox::sizeForText(const QString &text)
{
    return QSize(350, heightForLineBreaks(int(text.count(QLatin1Char('\n')))));
}

void BaseMessageBox::otherClicked()
{
    // Differs from QDialog's Rejected (0) and Accepted (1), so callers of showMessage() can tell
    // the third button apart.
    done(2);
}

int BaseMessageBox::run(const QString &text, int kind, const QString &title, const QString &firstButton,
                        const QString &secondButton, const QString &thirdButton, int defaultButton, QWidget *parent)
{
    // Deletes itself when closed; exec() keeps it alive until the result has been read.
    auto *box = new BaseMessageBox(text, kind, title, firstButton, secondButton, thirdButton, defaultButton, parent);
    return box->exec();
}

int BaseMessageBox::showMessage(const QString &text, const QString &title, const QString &firstButton,
                                const QString &secondButton, const QString &thirdButton, int defaultButton,
                                QWidget *parent)
{
    return run(text, Information, title, firstButton, secondButton, thirdButton, defaultButton, parent);
}

bool BaseMessageBox::showQuestion(const QString &text, const QString &title, const QString &firstButton,
                                  const QString &secondButton, int defaultButton, QWidget *parent)
{
    // Only the first button counts as yes; the second button and closing the box both give false.
    return run(text, Question, title, firstButton, secondButton, QString(), defaultButton, parent) == 1;
}

bool BaseMessageBox::showError(const QString &text, const QString &title, const QString &firstButton,
                               const QString &secondButton, int defaultButton, QWidget *parent)
{
    return run(text, Error, title, firstButton, secondButton, QString(), defaultButton, parent) == 1;
}

bool BaseMessageBox::confirm(const QString &text, QWidget *parent)
{
    return run(text, Information, QStringLiteral("提示"), kOk, kCancel, QString(), 0, parent) != 0;
}

bool BaseMessageBox::showInformation(const QString &title, const QString &text, QWidget *parent)
{
    // There is only an OK button, so false means the box was closed some other way.
    return run(text, Information, title, kOk, QString(), QString(), 0, parent) != 0;
}

bool BaseMessageBox::showCritical(const QString &title, const QString &text, QWidget *parent)
{
    return showError(text, title, kOk, QString(), 0, parent);
}

bool BaseMessageBox::information(const QString &text, QWidget *parent)
{
    return showInformation(QStringLiteral("提示"), text, parent);
}

bool BaseMessageBox::critical(const QString &text, QWidget *parent)
{
    return showCritical(QStringLiteral("错误"), text, parent);
}

// Other codes return the text untouched. For 4009 a given record wins over the signed-in user's
// company; with neither, the record stays empty and no contacts are added.
QString BaseMessageBox::serverErrorText(int code, const QString &text, const QVariantMap &company)
{
    if (code != 4009)
        return text;
    QVariantMap record = company;
    if (record.isEmpty()) {
        if (User *user = gAppCurrentUser())
            record = user->companyInfo();
    }
    // This break is added even when no contacts follow. With contacts, a one-line text ends up
    // with four breaks, so the box starts at 150 + 88 = 238 high.
    QString result = text + QLatin1Char('\n');
    // The company id decides whether the record is usable; a missing phone, QQ or mail value just
    // leaves its line blank after the label.
    if (!record.value(QStringLiteral("company_id")).toString().isEmpty()) {
        result += QStringLiteral("联系我们：\n");
        result += QStringLiteral("客服电话：%1\n").arg(record.value(QStringLiteral("service_phone")).toString());
        result += QStringLiteral("客服QQ：%1\n").arg(record.value(QStringLiteral("service_qq")).toString());
        result += QStringLiteral("客服邮箱：%1").arg(record.value(QStringLiteral("service_mail")).toString());
    }
    return result;
}

bool BaseMessageBox::showServerError(int code, const QString &text, const QVariantMap &company, const QString &title,
                                     const QString &firstButton, const QString &secondButton, int defaultButton)
{
    return run(serverErrorText(code, text, company), Error, title, firstButton, secondButton, QString(),
               defaultButton, nullptr)
           == 1;
}
