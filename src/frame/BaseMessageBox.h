#pragma once

#include "BaseDialog.h"

#include <QVariantMap>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

// Every message, confirmation and error report of the client: a small modal frame dialog
// titled "书匣" with one centred text and up to three buttons. Results: 1 the first button,
// 0 the second or the title bar's close button, 2 the third.
class BaseMessageBox : public BaseDialog
{
    Q_OBJECT
public:
    enum Kind { Information = 1, Question = 2, Error = 3 };

    // Kind, title and default-button number are taken and change nothing: every box is titled
    // "书匣" and shows no icon. The first button is the default one and has the focus (Return and
    // Space press it, Tab moves to the others; Esc closes the box as its close button does). An
    // empty button text means no such button.
    BaseMessageBox(const QString &text, int kind, const QString &title, const QString &firstButton,
                   const QString &secondButton, const QString &thirdButton, int defaultButton,
                   QWidget *parent = nullptr);

    static int showMessage(const QString &text, const QString &title, const QString &firstButton,
                           const QString &secondButton, const QString &thirdButton, int defaultButton,
                           QWidget *parent = nullptr);
    static bool showQuestion(const QString &text, const QString &title, const QString &firstButton,
                             const QString &secondButton, int defaultButton, QWidget *parent = nullptr);
    static bool showError(const QString &text, const QString &title, const QString &firstButton,
                          const QString &secondButton, int defaultButton, QWidget *parent = nullptr);
    static bool confirm(const QString &text, QWidget *parent = nullptr);
    // Note the order: the title comes first here.
    static bool showInformation(const QString &title, const QString &text, QWidget *parent = nullptr);
    static bool showCritical(const QString &title, const QString &text, QWidget *parent = nullptr);
    static bool information(const QString &text, QWidget *parent = nullptr);
    static bool critical(const QString &text, QWidget *parent = nullptr);
    // For 4009 the company's service contacts are added (the signed-in user's company when
    // the given record is empty).
    static bool showServerError(int code, const QString &text, const QVariantMap &company, const QString &title,
                                const QString &firstButton, const QString &secondButton, int defaultButton);
    static QString serverErrorText(int code, const QString &text, const QVariantMap &company);

    // 350 wide; 150 + 22 per line break high, at least 200.
    static QSize sizeForText(const QString &text);

private slots:
    void otherClicked();

private:
    static int run(const QString &text, int kind, const QString &title, const QString &firstButton,
                   const QString &secondButton, const QString &thirdButton, int defaultButton, QWidget *parent);
    QPushButton *addButton(const QString &text, bool primary);
    void growForWrappedLines(const QString &text);

    QLabel *_textLabel = nullptr;
    QWidget *_buttonBar = nullptr;
    QVBoxLayout *_contentLayout = nullptr;
    QHBoxLayout *_buttonLayout = nullptr;
    QPushButton *_acceptButton = nullptr;
    QPushButton *_rejectButton = nullptr;
    QPushButton *_otherButton = nullptr;
};
