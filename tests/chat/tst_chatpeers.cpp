// Two chat clients, demo and lisi, each a program of its own signed in to one devserver with
// one mosquitto: what one writes reaches the other through the push channel and shows in the
// other's chat after what came before, in a one-to-one chat and in a discussion, also when
// it was written while the broker was down. In demo's message view lisi's text, markup and
// attachments show as sent, and demo saves and updates the file lisi sent him.
#include "ChatPeerProcess.h"
#include "DemoAccounts.h"
#include "DevServerProcess.h"
#include "MosquittoProcess.h"

#include <QCryptographicHash>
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

// A rows event holding the text, of the chat shown by that name.
ChatPeerProcess::Match holdsNamed(const QString &text, const QString &name)
{
    return [text, name](const QVariantMap &event) {
        return holds({text})(event) && event.value(QStringLiteral("name")).toString() == name;
    };
}

ChatPeerProcess::Match anyRows()
{
    return [](const QVariantMap &event) { return !messagesOf(event).isEmpty(); };
}

QString md5Of(const QByteArray &content)
{
    return QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex());
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The view event's row that shows a message with this content, or an empty map.
QVariantMap viewRow(const QVariantMap &viewEvent, const QString &text, int *index = nullptr)
{
    const QVariantList rows = viewEvent.value(QStringLiteral("rows")).toList();
    for (int i = rows.size() - 1; i >= 0; --i) {
        const QVariantMap row = rows.at(i).toMap();
        if (row.value(QStringLiteral("kind")) != QLatin1String("dateTime") && row.value(QStringLiteral("text")) == text) {
            if (index)
                *index = i;
            return row;
        }
    }
    return {};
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
    void renamedDiscussion();
    void outage();
    void viewShowsAttachments();

private:
    // Opens the chat on both peers (lisi's side of it is the second command) and waits for
    // both first pages.
    void open(const QVariantMap &demoSide, const QVariantMap &lisiSide);
    // Demo and lisi write two messages each, taking turns; each waits for the other's.
    void exchange(const QString &prefix);
    // The peer's last rows hold the texts in order, with their times in order, and no message twice.
    void checkRows(ChatPeerProcess &peer, const QStringList &texts);
    // What demo's message view shows now.
    QVariantMap demoView();
    // The newest version of a file as its owner lisi lists it: number and MD5.
    QPair<int, QString> newestVersion(const QString &fileId);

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

// Demo renames a discussion lisi had opened under its old name: when lisi opens it again, he
// is shown the new name.
void TestChatPeers::renamedDiscussion()
{
    const QString oldName = QStringLiteral("改名前");
    const QString newName = QStringLiteral("改名后");
    const QString group = _server
                              .admin(QStringLiteral("discussion"),
                                     {{"company_id", 1},
                                      {"name", oldName},
                                      {"owner_id", QString::fromLatin1(DemoUserId).toLongLong()},
                                      {"type", 0},
                                      {"members", QVariantList{QString::fromLatin1(ColleagueUserId).toLongLong()}}})
                              .value(QStringLiteral("id"))
                              .toString();
    QVERIFY(!group.isEmpty());
    const QString text = QStringLiteral("讨论组开张");
    const QVariantMap posted = _server.admin(QStringLiteral("chat_message"),
                                             {{"from_user_id", DemoUserId}, {"discussion_id", group}, {"content", text}});
    QCOMPARE(posted.value(QStringLiteral("result")).toInt(), 200);
    const QVariantMap open{{QStringLiteral("cmd"), QStringLiteral("open")},
                           {QStringLiteral("session"), group},
                           {QStringLiteral("discussion"), true},
                           {QStringLiteral("owner_id"), QString::fromLatin1(DemoUserId)},
                           {QStringLiteral("name"), oldName}};
    _lisi.clearEvents();
    _lisi.send(open);
    QVERIFY(!_lisi.waitFor(QStringLiteral("rows"), holdsNamed(text, oldName)).isEmpty());

    const QVariantMap renamed =
        _server.signedJson("PUT", QStringLiteral("/pda/%1/discussion/%2").arg(QString::fromLatin1(DemoUserId), group),
                           {{QStringLiteral("name"), newName}}, QString::fromLatin1(DemoUser), kPassword);
    QCOMPARE(renamed.value(QStringLiteral("result")).toInt(), 200);
    // Opened again by the name his client had for it.
    _lisi.clearEvents();
    _lisi.send(open);
    QVERIFY(!_lisi.waitFor(QStringLiteral("rows"), holdsNamed(text, newName)).isEmpty());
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

QVariantMap TestChatPeers::demoView()
{
    _demo.clearEvents();
    _demo.send({{QStringLiteral("cmd"), QStringLiteral("viewText")}});
    return _demo.waitFor(QStringLiteral("view"));
}

QPair<int, QString> TestChatPeers::newestVersion(const QString &fileId)
{
    const QVariantMap reply = _server.signedJson(
        "GET", QStringLiteral("/pda/%1/file/%2?file_version=").arg(QString::fromLatin1(ColleagueUserId), fileId), {},
        QString::fromLatin1(ColleagueUser), kPassword);
    QPair<int, QString> newest{0, QString()};
    for (const QVariant &entry : reply.value(QStringLiteral("files")).toList()) {
        const QVariantMap version = entry.toMap();
        if (version.value(QStringLiteral("file_version")).toInt() > newest.first)
            newest = {version.value(QStringLiteral("file_version")).toInt(), version.value(QStringLiteral("md5")).toString()};
    }
    return newest;
}

// Lisi sends emoticons, a line of markup, a file and a folder; demo's message view shows them
// as sent, saves the file and, once lisi's file may be edited by him, updates it.
void TestChatPeers::viewShowsAttachments()
{
    const QString lisiRoot = _server.syncDiskOf(QString::fromLatin1(ColleagueUser), kPassword);
    QVERIFY(!lisiRoot.isEmpty());
    const QString fileName = QStringLiteral("报价单 v1.txt");
    const QByteArray sent = QByteArray(30000, 'q') + "lisi";
    const QString fileId = _server.addFileWithVersions(lisiRoot, fileName, {sent});
    QVERIFY(!fileId.isEmpty());
    const QString folderName = QStringLiteral("会议资料");
    const QString folderId = _server.addFolder(lisiRoot, folderName);
    QVERIFY(!folderId.isEmpty());
    QVERIFY(!_server.addFileWithVersions(folderId, QStringLiteral("议程.txt"), {"agenda"}).isEmpty());

    _demo.send({{QStringLiteral("cmd"), QStringLiteral("view")}});
    open({{QStringLiteral("session"), QString::fromLatin1(ColleagueUserId)}},
         {{QStringLiteral("session"), QString::fromLatin1(DemoUserId)}});
    if (QTest::currentTestFailed())
        return;
    const QString emoticons = QStringLiteral("看 /微笑 /大笑");
    const QString markup = QStringLiteral("<b>x</b> & <img src=file:///etc/hostname>");
    const QString withFile = QStringLiteral("报价单");
    const QString withFolder = QStringLiteral("会议资料给你");
    const QList<QVariantMap> messages{
        {{"text", emoticons}},
        {{"text", markup}},
        {{"text", withFile}, {"files", QStringList{fileId}}},
        {{"text", withFolder}, {"folders", QStringList{folderId}}}};
    QStringList texts;
    for (QVariantMap message : messages) {
        texts << message.value(QStringLiteral("text")).toString();
        message.insert(QStringLiteral("cmd"), QStringLiteral("send"));
        _lisi.send(message);
        QVERIFY(!_lisi.waitFor(QStringLiteral("rows"), holds(texts)).isEmpty());
        QVERIFY(!_demo.waitFor(QStringLiteral("rows"), holds(texts)).isEmpty());
    }

    // Each text as written, the emoticons as their pictures, the cards with what a reader may do.
    QVariantMap view = demoView();
    struct Expected {
        QString text;
        int images;
        QString card;
    };
    for (const Expected &expected : {Expected{emoticons, 2, {}}, Expected{markup, 0, {}},
                                     Expected{withFile, 0, fileName}, Expected{withFolder, 0, folderName}}) {
        const QVariantMap row = viewRow(view, expected.text);
        QVERIFY2(!row.isEmpty(), qPrintable(expected.text + " is not shown as written"));
        QCOMPARE(row.value(QStringLiteral("kind")).toString(), QStringLiteral("0"));
        QCOMPARE(row.value(QStringLiteral("images")).toInt(), expected.images);
        const QVariantList cards = row.value(QStringLiteral("cards")).toList();
        QCOMPARE(cards.size(), expected.card.isEmpty() ? 0 : 1);
        if (cards.isEmpty())
            continue;
        const QVariantMap card = cards.first().toMap();
        QCOMPARE(card.value(QStringLiteral("name")).toString(), expected.card);
        QCOMPARE(card.value(QStringLiteral("buttons")).toStringList(), (QStringList{"另存为", "转存"}));
    }

    // Saved: the bytes lisi sent.
    int fileRow = -1;
    viewRow(view, withFile, &fileRow);
    QTemporaryDir work;
    const QString saveDir = work.filePath(QStringLiteral("下载"));
    QVERIFY(QDir().mkpath(saveDir));
    _demo.clearEvents();
    _demo.send({{"cmd", "saveAs"}, {"row", fileRow}, {"card", 0}, {"dir", saveDir}});
    const QVariantMap saved = _demo.waitFor(QStringLiteral("saved"), {}, 60000);
    QVERIFY2(!saved.isEmpty(), qPrintable(_demo.logTail()));
    QCOMPARE(saved.value(QStringLiteral("error")).toString(), QString());
    QCOMPARE(saved.value(QStringLiteral("path")).toString(), QDir(saveDir).filePath(fileName));
    QCOMPARE(md5Of(contentOf(saved.value(QStringLiteral("path")).toString())), md5Of(sent));

    // Once lisi lets him edit the file, demo's card offers the update, and the devserver holds
    // demo's file as its newest version.
    const QVariantMap granted = _server.admin(QStringLiteral("chat_permission"),
                                              {{"user_id", DemoUserId},
                                               {"item_id", fileId},
                                               {"is_folder", false},
                                               {"message_id", 0},
                                               {"permission_arr", QStringList{"file_download", "file_dump", "file_edit"}}});
    QVERIFY(granted.value(QStringLiteral("updated")).toInt() > 0);
    _demo.clearEvents();
    _demo.send({{QStringLiteral("cmd"), QStringLiteral("open")}, {QStringLiteral("session"), QString::fromLatin1(ColleagueUserId)}});
    QVERIFY(!_demo.waitFor(QStringLiteral("rows"), holds(texts)).isEmpty());
    view = demoView();
    const QVariantMap fileCard =
        viewRow(view, withFile, &fileRow).value(QStringLiteral("cards")).toList().value(0).toMap();
    QVERIFY(fileCard.value(QStringLiteral("buttons")).toStringList().contains(QStringLiteral("更新文件")));
    const QPair<int, QString> before = newestVersion(fileId);
    QCOMPARE(before.second, md5Of(sent));
    const QByteArray edited = QByteArray(20000, 'e') + "demo";
    const QString editedPath = work.filePath(QStringLiteral("本地/") + fileName);
    QVERIFY(QDir().mkpath(QFileInfo(editedPath).absolutePath()));
    {
        QFile file(editedPath);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(edited) == edited.size());
    }
    _demo.clearEvents();
    _demo.send({{"cmd", "update"}, {"row", fileRow}, {"card", 0}, {"file", editedPath}});
    const QVariantMap updated = _demo.waitFor(QStringLiteral("updated"), {}, 60000);
    QVERIFY2(!updated.isEmpty(), qPrintable(_demo.logTail()));
    QCOMPARE(updated.value(QStringLiteral("error")).toString(), QString());
    const QPair<int, QString> after = newestVersion(fileId);
    QCOMPARE(after.first, before.first + 1);
    QCOMPARE(after.second, md5Of(edited));

    // The picture for a person to look at, where the view is on a real X server.
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        _demo.clearEvents();
        _demo.send({{QStringLiteral("cmd"), QStringLiteral("shot")}, {QStringLiteral("name"), QStringLiteral("chat_view_peers")}});
        QVERIFY(_demo.waitFor(QStringLiteral("shot")).value(QStringLiteral("saved")).toBool());
    }
}

QTEST_MAIN(TestChatPeers)
#include "tst_chatpeers.moc"
