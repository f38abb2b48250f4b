// Two chat clients, demo and lisi, each a program of its own signed in to one devserver with
// one mosquitto: what one writes reaches the other through the push channel and shows in the
// other's chat after what came before, in a one-to-one chat and in a discussion, also when
// it was written while the broker was down.
#include "ChatPeerProcess.h"
#include "DemoAccounts.h"
#include "DevServerProcess.h"
#include "MosquittoProcess.h"

#include <QSet>
#include <QtTest>

using namespace DemoAccounts;

namespace {

const QString kPassword = QString::fromLatin1(Password);

QVariantList messagesOf(const QVariantMap &rowsEvent)
{
    return rowsEvent.value(QStringLiteral("messages")).toList();
}

// A rows event holding the texts, each once and in this order.
ChatPeerProcess::Match holds(const QStringList &texts)
{
    return [texts](const QVariantMap &event) {
        QStringList contents;
        for (const QVariant &message : messagesOf(event)) {
            const QString content = message.toMap().value(QStringLiteral("content")).toString();
            if (texts.contains(content))
                contents.append(content);
        }
        return contents == texts;
    };
}

ChatPeerProcess::Match anyRows()
{
    return [](const QVariantMap &event) { return !messagesOf(event).isEmpty(); };
}

} // namespace

class TestChatPeers : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup() { _server.printLogTailIfTestFailed(); }
    void oneToOne();
    void discussion();
    void outage();

private:
    // Opens the chat on both peers (lisi's side of it is the second command) and waits for
    // both first pages.
    void open(const QVariantMap &demoSide, const QVariantMap &lisiSide);
    // Demo and lisi write two messages each, taking turns; each waits for the other's.
    void exchange(const QString &prefix);
    // The peer's last rows hold the texts in order, with their times in order, and no message twice.
    void checkRows(ChatPeerProcess &peer, const QStringList &texts);

    MosquittoProcess _broker;
    DevServerProcess _server;
    ChatPeerProcess _demo;
    ChatPeerProcess _lisi;
};

void TestChatPeers::initTestCase()
{
    QString error;
    QVERIFY2(_broker.start(&error), qPrintable(error));
    _server.setMqttUrl(_broker.url());
    QVERIFY2(_server.start(&error), qPrintable(error));
    QVERIFY2(_demo.start(QString::fromLatin1(DemoUser), kPassword, _server.host(), &error), qPrintable(error));
    QVERIFY2(_lisi.start(QString::fromLatin1(ColleagueUser), kPassword, _server.host(), &error), qPrintable(error));
    QVERIFY(!_demo.waitFor(QStringLiteral("subscribed")).isEmpty());
    QVERIFY(!_lisi.waitFor(QStringLiteral("subscribed")).isEmpty());
}

void TestChatPeers::open(const QVariantMap &demoSide, const QVariantMap &lisiSide)
{
    for (auto [peer, command] : {std::make_pair(&_demo, demoSide), std::make_pair(&_lisi, lisiSide)}) {
        peer->clearEvents();
        QVariantMap open = command;
        open.insert(QStringLiteral("cmd"), QStringLiteral("open"));
        peer->send(open);
    }
    QVERIFY(!_demo.waitFor(QStringLiteral("rows"), anyRows()).isEmpty());
    QVERIFY(!_lisi.waitFor(QStringLiteral("rows"), anyRows()).isEmpty());
}

void TestChatPeers::exchange(const QString &prefix)
{
    const QStringList texts{prefix + QStringLiteral(" 1 演示"), prefix + QStringLiteral(" 2 李四"),
                            prefix + QStringLiteral(" 3 演示"), prefix + QStringLiteral(" 4 李四")};
    for (int i = 0; i < texts.size(); ++i) {
        ChatPeerProcess &writer = i % 2 ? _lisi : _demo;
        ChatPeerProcess &reader = i % 2 ? _demo : _lisi;
        writer.send({{QStringLiteral("cmd"), QStringLiteral("send")}, {QStringLiteral("text"), texts.at(i)}});
        // The writer's own reply, then the reader's push.
        QVERIFY(!writer.waitFor(QStringLiteral("rows"), holds(texts.mid(0, i + 1))).isEmpty());
        QVERIFY(!reader.waitFor(QStringLiteral("rows"), holds(texts.mid(0, i + 1))).isEmpty());
    }
    QVERIFY(!_demo.events(QStringLiteral("box")).isEmpty());
    QVERIFY(!_lisi.events(QStringLiteral("box")).isEmpty());
    checkRows(_demo, texts);
    checkRows(_lisi, texts);
}

void TestChatPeers::checkRows(ChatPeerProcess &peer, const QStringList &texts)
{
    // Events are heard while the test's loop runs; the last one may still be on its way.
    peer.clearEvents();
    peer.send({{QStringLiteral("cmd"), QStringLiteral("rows")}});
    const QVariantList messages = messagesOf(peer.waitFor(QStringLiteral("rows")));
    QSet<QString> ids;
    QString previousTime;
    for (const QVariant &entry : messages) {
        const QVariantMap message = entry.toMap();
        const QString id = message.value(QStringLiteral("id")).toString();
        QVERIFY2(id != QLatin1String("-1"), qPrintable(peer.account() + " holds a failed send"));
        QVERIFY2(!ids.contains(id), qPrintable(peer.account() + " shows message " + id + " twice"));
        ids.insert(id);
        if (!texts.contains(message.value(QStringLiteral("content")).toString()))
            continue;
        const QString time = message.value(QStringLiteral("time")).toString();
        QVERIFY2(time >= previousTime, qPrintable(peer.account() + ": " + time + " after " + previousTime));
        previousTime = time;
    }
    QVERIFY(holds(texts)({{QStringLiteral("messages"), messages}}));
}

void TestChatPeers::oneToOne()
{
    open({{QStringLiteral("session"), QString::fromLatin1(ColleagueUserId)}},
         {{QStringLiteral("session"), QString::fromLatin1(DemoUserId)}});
    if (QTest::currentTestFailed())
        return;
    exchange(QStringLiteral("一对一"));
}

void TestChatPeers::discussion()
{
    // 产品讨论组, demo's discussion that lisi is a member of: its id from demo's box list.
    const QVariantMap boxes = _server.signedJson("GET", QStringLiteral("/pda/101/msgbox/info_list?type=5&tweet_id="),
                                                 {}, QString::fromLatin1(DemoUser), kPassword);
    const QString group = boxes.value(QStringLiteral("info_list"))
                              .toList()
                              .value(0)
                              .toMap()
                              .value(QStringLiteral("discussion"))
                              .toMap()
                              .value(QStringLiteral("id"))
                              .toString();
    QVERIFY(!group.isEmpty());
    const QVariantMap side{{QStringLiteral("session"), group},
                           {QStringLiteral("discussion"), true},
                           {QStringLiteral("owner_id"), QString::fromLatin1(DemoUserId)}};
    open(side, side);
    if (QTest::currentTestFailed())
        return;
    exchange(QStringLiteral("讨论组"));
}

// What lisi writes while the broker is down is announced to demo once it is back.
void TestChatPeers::outage()
{
    open({{QStringLiteral("session"), QString::fromLatin1(ColleagueUserId)}},
         {{QStringLiteral("session"), QString::fromLatin1(DemoUserId)}});
    if (QTest::currentTestFailed())
        return;
    const QString text = QStringLiteral("broker 停了也要收到");
    _broker.stop();
    QVERIFY(!_demo.waitFor(QStringLiteral("unsubscribed")).isEmpty());
    _lisi.send({{QStringLiteral("cmd"), QStringLiteral("send")}, {QStringLiteral("text"), text}});
    QVERIFY(!_lisi.waitFor(QStringLiteral("rows"), holds({text})).isEmpty());
    QVERIFY(_demo.events(QStringLiteral("box")).isEmpty());

    QString error;
    QVERIFY2(_broker.restart(&error), qPrintable(error));
    // The channel retries with back-off: a few seconds.
    QVERIFY(!_demo.waitFor(QStringLiteral("subscribed"), {}, 90000).isEmpty());
    QVERIFY(!_demo.waitFor(QStringLiteral("rows"), holds({text})).isEmpty());
    QVERIFY(!_demo.events(QStringLiteral("box")).isEmpty());
    checkRows(_demo, {text});
}

QTEST_MAIN(TestChatPeers)
#include "tst_chatpeers.moc"
