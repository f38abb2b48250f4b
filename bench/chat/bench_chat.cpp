// One page of the chat history holding one message, built and laid out by the history view
// (the rows of the message view share its text bound): the longest message the server accepts
// (its 2 MiB body bound, no blank in it) against a short one, timed in the same run. A click
// must be answered within 0.5 s, so the long page should cost well under 0.1 s.

#include "FrameLook.h"
#include "HistoryTableView.h"
#include "InjectedHistoryModel.h"
#include "QuietMessages.h"

#include <QApplication>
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
    return 0;
}
