/*
 * Drives a CardDialog against a test server and checks the page, labels, photo and link it ends up
 * with. The server is started and signed in to once, while every test row gets a fresh dialog
 * inside a host widget. A test shapes the server's answers with fault(), asks for a card through
 * showAndWait() and then reads the dialog's widgets by object name. Faults have to be set before
 * the card is asked for, and spies and watchers created before the event they are meant to see.
 */
#include "CardClient.h"
#include "CardDialog.h"

#include "AppPaths.h"
#include "DemoAccounts.h"
#include "HTTPPixmapLabel.h"
#include "HTTPRequestQueue.h"
#include "RichTextHelpers.h"
#include "SessionFixture.h"

#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QtTest>

using namespace DemoAccounts;

namespace {

// Upper limit of a wait, in milliseconds. A wait ends as soon as its condition holds, so only a
// failing test takes this long.
const int kWaitMs = 20000;
// Passed to requestCount() with {uid} left as it is, unlike the fault paths, which carry a real
// id.
const QString kPhotoRoute = QStringLiteral("GET /pda/{uid}/photo/download");

// The signed-in user's id comes first, then the id of the person on the card. The result serves
// both as the path of a fault and as the URL part a ReplyWatcher looks for.
QString contactPath(const QString &userId)
{
    return QStringLiteral("/pda/%1/contact/%2").arg(QString::fromLatin1(DemoUserId), userId);
}

// The encoded text is pure ASCII, so the Latin-1 conversion loses nothing: "<b>" becomes "%3Cb%3E"
// and a line break "\r\n" becomes "%0D%0A".
QString percentEncoded(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// The result is compared pixel by pixel, so the size, the aspect mode and the smoothing all
// matter. A QPixmap needs the application object, which rules out a constant at namespace level.
QImage defaultPhoto()
{
    return QPixmap(QStringLiteral(":/images/base/user_default_iamge_70x70.png"))
        .scaled(80, 80, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .toImage();
}

// Sees the end of a call whose URL contains a text: its reply handled, or the call cancelled.
class ReplyWatcher
{
public:
    // Create the watcher before the reply can end: an emission that came earlier is not seen.
    explicit ReplyWatcher(const QString &urlPart)
    {
        QNetworkAccessManager *network = HTTPRequestQueue::sharedInstance()->networkAccessManager();
        // The client handles the reply within the emission that this connection sees.
        _connection = QObject::connect(network, &QNetworkAccessManager::finished, [this, urlPart](QNetworkReply *reply) {
            // Once set, the flag stays set, whatever other replies finish later on the shared
            // manager.
            _seen = _seen || reply->url().toString().contains(urlPart);
        });
    }
    // The lambda holds this and the connection has no receiver object, so Qt would not drop it by
    // itself. Without the disconnect a later reply would write into a destroyed watcher.
    ~ReplyWatcher() { QObject::disconnect(_connection); }
    // Returns true at once if the reply has already ended, since the flag is tested before the
    // event loop runs.
    bool wait() { return QTest::qWaitFor([this] { return _seen; }, kWaitMs); }

private:
    QMetaObject::Connection _connection;
    bool _seen = false;
};

} // namespace

// The contact card against the devserver's demo colleagues, signed in as demo: the card's
// texts, the frequent-contact link, refused cards, replies that arrive out of order.
class TestContactCard : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test finds these by name: initTestCase() runs once, init() and cleanup() run around each
    // data row, and a function ending in _data fills the table of the test it is named after.
    void initTestCase();
    void init();
    void cleanup();

    void filling_data();
    void filling();
    void friendLink_data();
    void friendLink();
    void ownCardHasNoLink();
    void noPhotoShowsDefault();
    void replyOrder();

private:
    // Shows the card of a person and waits for its reply.
    bool showAndWait(const QString &userId);
    // An empty answer to the admin call fails the test, but QVERIFY returns only from this helper,
    // so the calling test runs on.
    void fault(const QVariantMap &rule) { QVERIFY(!_fixture.server().admin(QStringLiteral("fault"), rule).isEmpty()); }
    // Searches the dialog's children at any depth and gives null if the name or the type does not
    // match.
    template<typename T = QLabel>
    T *child(const char *name) const { return _card->findChild<T *>(QString::fromLatin1(name)); }

    SessionFixture _fixture;
    // Owns the card through Qt's parent link; resetting it deletes both.
    std::unique_ptr<QWidget> _host;
    // Valid only between init() and cleanup().
    CardDialog *_card = nullptr;
};

void TestContactCard::initTestCase()
{
    QVERIFY(_fixture.startServer());
    QVERIFY(_fixture.signIn(QString::fromLatin1(DemoUser), QString::fromLatin1(Password)));
    // The request paths in this test are built from DemoUserId, so they match the dialog's
    // requests only if the sign-in yields this id.
    QCOMPARE(gAppCurrentUserId(), QString::fromLatin1(DemoUserId));
}

void TestContactCard::init()
{
    // The card is a child of the main window; a plain host stands in for it.
    _host = std::make_unique<QWidget>();
    _host->resize(600, 400);
    _card = new CardDialog(_host.get());
    _card->setObjectName(QStringLiteral("CardDialogWidget"));
    // An explicit hide keeps the card hidden when its parent is shown, so a later isVisible()
    // proves that the card was brought up by the test's request.
    _card->hide();
    // A child counts as visible only while its ancestors are shown, so the visibility checks need
    // the host on screen.
    _host->show();
}

void TestContactCard::cleanup()
{
    // The card goes first, then the fault rules, so that one row's rules cannot answer the next
    // row's requests.
    _host.reset();
    _fixture.server().admin(QStringLiteral("fault/clear"));
    _fixture.server().printLogTailIfTestFailed();
}

// False means that no loadFinished came in time. Refused cards end with that signal too, so the
// rows that expect page 0 use this same wait.
bool TestContactCard::showAndWait(const QString &userId)
{
    // The spy has to exist before showCard(), so that no emission is missed.
    QSignalSpy loaded(_card->cardClient(), &CardClient::loadFinished);
    _card->showCard(userId);
    _card->showLoading();
    return loaded.wait(kWaitMs);
}

void TestContactCard::filling_data()
{
    QTest::addColumn<QString>("before");     // a card shown first, or none
    QTest::addColumn<QString>("userId");
    QTest::addColumn<QVariantMap>("reply");  // a reply put in the server's place, or the server's own
    QTest::addColumn<int>("page");
    QTest::addColumn<QStringList>("labels"); // each shows the text
    QTest::addColumn<QString>("text");       // with elided: the whole text, cut at the right
    QTest::addColumn<bool>("elided");
    QTest::addColumn<QString>("toolTip");    // null: not checked

    const QString none;
    // Mixes both kinds of line break with markup. The label is expected to turn each break into
    // one space, while the tool tip is built from the text with its breaks.
    const QString signature = QStringLiteral("第一行<b>粗</b>\r\n第二行\n第三行");
    const QString department = QStringLiteral("书匣演示科技有限公司/研发中心/客户端组/桌面客户端小组/跨平台攻坚小队");

    // Page 0 holds the single message label, page 1 the filled card.
    QTest::newRow("result not 200 shows desc")
        << none << QString::fromLatin1(BetaUserId)
        << QVariantMap{{"result", 300}, {"fields", QVariantMap{{"desc", QStringLiteral("名片暂不可用")}}}} << 0
        << QStringList{"label"} << QStringLiteral("名片暂不可用") << false << QString();
    // An empty reply map sets no fault, so this refusal is the server's own.
    QTest::newRow("card of the other company refused") << none << QString::fromLatin1(MultiUserIdOther) << QVariantMap()
                                                       << 0 << QStringList{"label"} << QStringLiteral("无权查看该联系人")
                                                       << false << QString();
    // The first card fills the e-mail label, as a row below shows. The second must empty all three
    // labels instead of leaving the previous person's data.
    QTest::newRow("not visible after a visible card")
        << QString::fromLatin1(MultiUserIdMain) << QString::fromLatin1(ColleagueUserId) << QVariantMap() << 1
        << QStringList{"_mobileLabel", "_emailLabel", "_telLabel"} << QString() << false << QString();
    QTest::newRow("visible without tel") << none << QString::fromLatin1(MultiUserIdMain) << QVariantMap() << 1
                                         << QStringList{"_telLabel"} << QStringLiteral("没有更多信息") << false << QString();
    QTest::newRow("visible e-mail") << none << QString::fromLatin1(MultiUserIdMain) << QVariantMap() << 1
                                    << QStringList{"_emailLabel"} << QStringLiteral("邮箱：wangwu@vek-demo.test") << false
                                    << QString();
    QTest::newRow("tel") << none << QString::fromLatin1(DemoUserId) << QVariantMap() << 1 << QStringList{"_telLabel"}
                         << QStringLiteral("固话：010-88880101") << false << QString();
    QTest::newRow("title decoded") << none << QString::fromLatin1(DemoUserId) << QVariantMap() << 1
                                   << QStringList{"_titleLabel"} << QStringLiteral("职务：产品经理") << false << QString();
    QTest::newRow("empty signature") << none << QString::fromLatin1(BetaUserId) << QVariantMap() << 1
                                     << QStringList{"_signatureLabel"} << QStringLiteral("无个性签名") << false
                                     << gAppToolTipFromPlainText(QStringLiteral("无个性签名"));
    QTest::newRow("signature of several lines")
        << none << QString::fromLatin1(BetaUserId)
        << QVariantMap{{"result", 200}, {"fields", QVariantMap{{"signature", percentEncoded(signature)}}}} << 1
        << QStringList{"_signatureLabel"} << QStringLiteral("第一行<b>粗</b> 第二行 第三行") << false
        << gAppToolTipFromPlainText(signature);
    // The text column holds the whole line with its prefix; filling() checks that the label shows
    // a beginning of it.
    QTest::newRow("long department")
        << none << QString::fromLatin1(BetaUserId)
        << QVariantMap{{"result", 200}, {"fields", QVariantMap{{"orgs", department}}}} << 1 << QStringList{"_deptLabel"}
        << QStringLiteral("部门：") + department << true << gAppToolTipFromPlainText(QStringLiteral("部门：") + department);
    QTest::newRow("markup in a name") << none << QString::fromLatin1(HtmlNamedUserId) << QVariantMap() << 1
                                      << QStringList{"_nameLabel"} << QStringLiteral("<b>粗体</b>") << false << QString();
}

void TestContactCard::filling()
{
    QFETCH(QString, before);
    QFETCH(QString, userId);
    QFETCH(QVariantMap, reply);
    QFETCH(int, page);
    QFETCH(QStringList, labels);
    QFETCH(QString, text);
    QFETCH(bool, elided);
    QFETCH(QString, toolTip);

    if (!before.isEmpty())
        QVERIFY(showAndWait(before));
    if (!reply.isEmpty()) {
        // The path is added here, so a row gives only the answer and its person.
        reply.insert(QStringLiteral("path"), contactPath(userId));
        fault(reply);
    }
    QVERIFY(showAndWait(userId));
    QVERIFY(_card->isVisible());
    QCOMPARE(child<QStackedWidget>("stackedWidget")->currentIndex(), page);
    for (const QString &name : labels) {
        const QLabel *label = child(name.toLatin1().constData());
        QVERIFY2(label, qPrintable(name));
        // Texts from the server show as written, markup included.
        QCOMPARE(label->textFormat(), Qt::PlainText);
        // The ellipsis is one character, so chopped(1) removes exactly that: "部门：书匣…" leaves
        // "部门：书匣", which must begin the full text. The shown text must also fit the label's width.
        if (elided) {
            const QString shown = label->text();
            QVERIFY2(shown.endsWith(QChar(0x2026)), qPrintable(shown));
            QVERIFY(text.startsWith(shown.chopped(1)));
            QVERIFY(label->fontMetrics().horizontalAdvance(shown) <= label->contentsRect().width());
            QVERIFY(label->contentsRect().width() > 100); // laid out, not a default size
        } else {
            QCOMPARE(label->text(), text);
        }
        // Null skips the check, whereas an empty but non-null text would demand an empty tool tip.
        if (!toolTip.isNull())
            QCOMPARE(label->toolTip(), toolTip);
    }
}

void TestContactCard::friendLink_data()
{
    QTest::addColumn<QString>("userId");
    QTest::addColumn<QString>("linkText");
    QTest::addColumn<QString>("verb"); // the call that a click sends

    QTest::newRow("frequent contact: remove") << QString::fromLatin1(ColleagueUserId) << QStringLiteral("取消常用联系人")
                                             << QStringLiteral("DELETE");
    QTest::newRow("other colleague: add") << QString::fromLatin1(HtmlNamedUserId) << QStringLiteral("添加常用联系人")
                                          << QStringLiteral("POST");
}

// Checks the link's wording and target, then clicks it and expects exactly one call of the right
// kind.
void TestContactCard::friendLink()
{
    QFETCH(QString, userId);
    QFETCH(QString, linkText);
    QFETCH(QString, verb);

    QVERIFY(showAndWait(userId));
    auto *link = child("_addFriend");
    QVERIFY(link->isVisible());
    QCOMPARE(link->textFormat(), Qt::RichText);
    QVERIFY2(link->text().contains(linkText), qPrintable(link->text()));
    QVERIFY(link->text().contains(QStringLiteral("href='%1'").arg(userId)));

    // Only the asked verb on the person's path is answered; any other call fails.
    fault({{"path", QStringLiteral("/pda/%1/friend/%2").arg(QString::fromLatin1(DemoUserId), userId)},
           {"method", verb},
           {"result", 200}});
    // These spies start after the card's own load has ended, so whatever they count follows the
    // click. A further loadFinished is taken as a failure.
    QSignalSpy added(_card->cardClient(), &CardClient::addFriendFinish);
    QSignalSpy deleted(_card->cardClient(), &CardClient::deleteFriendFinish);
    QSignalSpy failed(_card->cardClient(), &CardClient::loadFinished);
    QTest::mouseClick(link, Qt::LeftButton, Qt::NoModifier, link->rect().center());
    // Checked straight after the click: the card closes without waiting for the server.
    QVERIFY(!_card->isVisible());
    QSignalSpy &expected = verb == QLatin1String("POST") ? added : deleted;
    // wait() only notices emissions made after it starts, so the count covers a signal that has
    // already come.
    QVERIFY(expected.wait(kWaitMs) || expected.count() == 1);
    QCOMPARE(added.count() + deleted.count(), 1);
    QCOMPARE(failed.count(), 0);
}

void TestContactCard::ownCardHasNoLink()
{
    QVERIFY(showAndWait(QString::fromLatin1(DemoUserId)));
    QVERIFY(child<QStackedWidget>("stackedWidget")->currentIndex() == 1);
    QVERIFY(!child("_addFriend")->isVisible());
    // A second person on the same dialog shows that hiding the link does not outlast the user's
    // own card.
    QVERIFY(showAndWait(QString::fromLatin1(BetaUserId)));
    QVERIFY(child("_addFriend")->isVisible());
}

// A card without a photo shows the default picture at 80 x 80 and loads nothing, also while
// the previous card's photo is still on its way (it must not turn up on this card).
void TestContactCard::noPhotoShowsDefault()
{
    const QString withPhoto = QString::fromLatin1(AlphaUserId);
    // A photo key of its own: no cached picture answers in the server's place.
    const QString photoKey = QString::number(QDateTime::currentMSecsSinceEpoch());
    fault({{"path", contactPath(withPhoto)},
           {"result", 200},
           {"fields", QVariantMap{{"name", QStringLiteral("alpha")}, {"photo", photoKey}}}});
    // Holds back one download for 1500 ms, which leaves time to switch cards while the photo is
    // pending.
    fault({{"path", QStringLiteral("/pda/%1/photo/download").arg(QString::fromLatin1(DemoUserId))},
           {"delay_ms", 1500},
           {"times", 1}});
    // The counts below are absolute, so earlier downloads must not be included.
    QVERIFY(_fixture.server().resetRequestCounts());
    QVERIFY(showAndWait(withPhoto));
    // The next card may be asked for only once the photo request has reached the server; otherwise
    // nothing would be on its way.
    QTRY_COMPARE_WITH_TIMEOUT(_fixture.server().requestCount(kPhotoRoute), 1, kWaitMs);

    ReplyWatcher photoReply(QStringLiteral("p=") + photoKey);
    QVERIFY(showAndWait(QString::fromLatin1(BetaUserId)));
    const auto *photo = child<HTTPPixmapLabel>("_photoLabel");
    QCOMPARE(photo->pixmap(Qt::ReturnByValue).size(), QSize(80, 80));
    QCOMPARE(photo->pixmap(Qt::ReturnByValue).toImage(), defaultPhoto());

    QVERIFY(photoReply.wait());
    QCOMPARE(photo->pixmap(Qt::ReturnByValue).toImage(), defaultPhoto());
    // Still 1: the second card, which has no photo, sent no download.
    QCOMPARE(_fixture.server().requestCount(kPhotoRoute), 1);
}

// Two cards asked one after the other, answered in reverse order: the card shows the person
// asked for last, and the late reply for the first changes nothing.
void TestContactCard::replyOrder()
{
    const QString first = QString::fromLatin1(ColleagueUserId);
    const QString last = QString::fromLatin1(MultiUserIdMain);
    fault({{"path", contactPath(first)}, {"delay_ms", 1500}, {"times", 1}});
    ReplyWatcher firstReply(contactPath(first));
    // Spans both requests, while showAndWait() uses a spy of its own for the second.
    QSignalSpy loaded(_card->cardClient(), &CardClient::loadFinished);
    _card->showCard(first);
    _card->showLoading();
    QVERIFY(showAndWait(last));
    QCOMPARE(child("_nameLabel")->text(), QStringLiteral("王五"));

    QVERIFY(firstReply.wait());
    // Checked after the late reply has ended: only the second card's load was announced, and the
    // signal's first argument names that person.
    QCOMPARE(loaded.count(), 1);
    QCOMPARE(loaded.at(0).at(0).toString(), last);
    QCOMPARE(child("_nameLabel")->text(), QStringLiteral("王五"));
    QVERIFY(child("_addFriend")->text().contains(QStringLiteral("href='%1'").arg(last)));
}

QTEST_MAIN(TestContactCard)
#include "tst_contactcard.moc"
