// One page of the chat history holding one message, built and laid out by the history view
// (the rows of the message view share its text bound): the longest message the server accepts
// (its 2 MiB body bound, no blank in it) against a short one, timed in the same run. A click
// must be answered within 0.5 s, so the long page should cost well under 0.1 s.
//
// Then the chat's message box: 2 MiB without a blank and 2 MiB of Chinese pasted into it, then
// a key pressed, against the same steps with a short text. A step's time is the longest stretch
// it held the GUI thread (a long paste goes in over several turns of the event loop).

#include "ChatComposerEdit.h"
#include "FrameLook.h"
#include "HistoryTableView.h"
#include "InjectedHistoryModel.h"
#include "QuietMessages.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

QVariantMap message(const QString &content)
{
    return {{QStringLiteral("id"), QStringLiteral("1")},
            {QStringLiteral("from_user_id"), QStringLiteral("103")},
            {QStringLiteral("from_user_name"), QStringLiteral("王五")},
            {QStringLiteral("time"), QStringLiteral("2026-12-14 10:00:00")},
            {QStringLiteral("content"), content},
            {QStringLiteral("attachment"), QVariantList()}};
}

// The median time, in milliseconds, of building and laying out a page with this message.
double pageMilliseconds(const QString &databasePath, const QString &content, int rounds)
{
    std::vector<double> times;
    for (int round = 0; round < rounds; ++round) {
        InjectedHistoryModel model;
        HistoryTableView view;
        view.setDatabasePath(databasePath);
        view.resize(800, 600);
        view.setModel(&model);
        view.show();
        QApplication::processEvents();
        QElapsedTimer timer;
        timer.start();
        model.show({message(content)});
        QApplication::processEvents();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

struct BoxSteps
{
    double paste = 0;
    double key = 0;
};

double milliseconds(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// The longest stretch of the paste and the key press after it, in a box the size of the chat
// page's.
BoxSteps boxSteps(const QString &text)
{
    ChatComposerEdit box;
    box.setReadOnly(false);
    box.resize(640, 70);
    box.show();
    box.setFocus();
    QApplication::processEvents();
    QApplication::clipboard()->setText(text);
    BoxSteps steps;
    QElapsedTimer timer;
    timer.start();
    box.paste();
    QApplication::processEvents();
    steps.paste = milliseconds(timer);
    while (box.isInserting()) {
        timer.restart();
        QApplication::processEvents();
        steps.paste = std::max(steps.paste, milliseconds(timer));
    }
    QApplication::processEvents();
    if (box.toPlainText().isEmpty())
        std::printf("the box refused the text: %s\n", qPrintable(box.refusalNote()));

    timer.restart();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Z, Qt::NoModifier, QStringLiteral("z"));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Z, Qt::NoModifier, QStringLiteral("z"));
    QApplication::sendEvent(&box, &press);
    QApplication::sendEvent(&box, &release);
    QApplication::processEvents();
    steps.key = milliseconds(timer);
    return steps;
}

// The median of each step over the rounds.
BoxSteps boxMilliseconds(const QString &text, int rounds)
{
    std::vector<double> pastes;
    std::vector<double> keys;
    for (int round = 0; round < rounds; ++round) {
        const BoxSteps steps = boxSteps(text);
        pastes.push_back(steps.paste);
        keys.push_back(steps.key);
    }
    std::sort(pastes.begin(), pastes.end());
    std::sort(keys.begin(), keys.end());
    return {pastes[pastes.size() / 2], keys[keys.size() / 2]};
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    installQuietMessages();
    gAppInstallFonts();
    const int rounds = argc > 1 ? qMax(1, QString::fromLocal8Bit(argv[1]).toInt()) : 5;
    QTemporaryDir dir;
    const QString database = dir.filePath(QStringLiteral("user.db"));

    const QString shortText = QStringLiteral("明天上午十点开会，see you there");
    // The server takes a body of 2 MiB and 64 KiB: the text fills 2 MiB of it with one
    // character a byte and no blank, the most characters a message can bring.
    const QString longest = QStringLiteral("abcdefgh").repeated(2 * 1024 * 1024 / 8);

    pageMilliseconds(database, shortText, 1); // warms fonts and caches
    const double shortMs = pageMilliseconds(database, shortText, rounds);
    const double longMs = pageMilliseconds(database, longest, rounds);
    std::printf("history page, short message (%d chars):     %8.1f ms\n", int(shortText.size()), shortMs);
    std::printf("history page, longest message (%d chars): %8.1f ms\n", int(longest.size()), longMs);
    std::printf("ratio longest / short: %.1f (goal: the longest well under 100 ms)\n",
                shortMs > 0 ? longMs / shortMs : 0.0);

    // 2 MiB of text each: one byte a character without a blank, three bytes a Chinese one.
    const QString chinese = QStringLiteral("书匣同步盘的中文消息，").repeated(2 * 1024 * 1024 / 33 + 1).left(2 * 1024 * 1024 / 3);
    boxSteps(shortText); // warms fonts and caches
    const BoxSteps shortBox = boxMilliseconds(shortText, rounds);
    const BoxSteps longBox = boxMilliseconds(longest, rounds);
    const BoxSteps chineseBox = boxMilliseconds(chinese, rounds);
    const auto ratio = [](double value, double reference) { return reference > 0 ? value / reference : 0.0; };
    std::printf("message box, short text (%d chars):       paste %8.1f ms, key %6.1f ms\n", int(shortText.size()),
                shortBox.paste, shortBox.key);
    std::printf("message box, 2 MiB no blank (%d chars): paste %8.1f ms, key %6.1f ms (ratios %.1f, %.1f)\n",
                int(longest.size()), longBox.paste, longBox.key, ratio(longBox.paste, shortBox.paste),
                ratio(longBox.key, shortBox.key));
    std::printf("message box, 2 MiB Chinese (%d chars):  paste %8.1f ms, key %6.1f ms (ratios %.1f, %.1f)\n",
                int(chinese.size()), chineseBox.paste, chineseBox.key, ratio(chineseBox.paste, shortBox.paste),
                ratio(chineseBox.key, shortBox.key));
    std::printf("goal: each step of the long pastes well under 100 ms\n");
    return 0;
}
