// The general page's proxy section: what a stored type shows, each type's own record, the
// connection test through the proxy typed in, and the record stored when the dialog closes.
#include "AppSettings.h"
#include "DemoAccounts.h"
#include "PreferenceDialog.h"
#include "PreferenceTestKit.h"
#include "ProxyTypeIndex.h"
#include "SessionFixture.h"
#include "TestHttpServer.h"
#include "ui_PreferenceDialog.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkProxy>
#include <QPushButton>
#include <QtTest>

#include <memory>

namespace {

// User and password are derived from the host, so a record loaded for the wrong type shows up in
// each of those fields: "http.example" is stored with "u-http.example" and "p-http.example".
// Saving also makes the type the current one, so after several calls the dialog opens on the last
// type stored.
void storeRecord(QNetworkProxy::ProxyType type, const QString &host, quint16 port)
{
    QVERIFY(gAppSaveProxySettings(QNetworkProxy(type, host, port, QStringLiteral("u-") + host, QStringLiteral("p-") + host)));
}

// The four fields, e.g. "h.example 8080 u-h.example p-h.example".
QString fields(Ui_PreferenceDialog *ui)
{
    // Empty fields keep their separators, so four empty fields give three spaces, the value
    // switchReloadsRecord expects for "no proxy".
    return QStringList{ui->_hostName->text(), ui->_port->text(), ui->_user->text(), ui->_password->text()}.join(' ');
}

// Stored keys of the settings group "Proxies/<type>".
QStringList recordKeys(int type)
{
    // The keys come back relative to the group, and the list is empty when nothing was stored for
    // the type.
    AppSettings settings;
    settings.beginGroup(QStringLiteral("Proxies/%1").arg(type));
    return settings.allKeys();
}

// Names another server host for the life of a test and puts the signed-in one back after.
class ServerHostScope
{
public:
    // The member initializer reads the current host before the body replaces it.
    explicit ServerHostScope(const QString &host)
        : _previous(gAppServerHost())
    {
        gAppSetServerHost(host);
    }
    // Runs on an early return too, so a failed QCOMPARE does not leave the later cases with the
    // replaced host.
    ~ServerHostScope() { gAppSetServerHost(_previous); }
    // A copy would put the host back a second time, possibly while another scope still needs its
    // own.
    ServerHostScope(const ServerHostScope &) = delete;
    ServerHostScope &operator=(const ServerHostScope &) = delete;

private:
    const QString _previous;
};

} // namespace

class PreferenceProxyTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void storedTypeToIndex_data();
    void storedTypeToIndex();
    void switchReloadsRecord();
    void testButtonEnabling_data();
    void testButtonEnabling();
    void connectionTest_data();
    void connectionTest();
    void saveOnClose_data();
    void saveOnClose();
    void passwordProtected();

private:
    // One signed-in session serves all cases; what they store about proxies is reset in init()
    // instead.
    std::unique_ptr<SessionFixture> _fixture;
};

void PreferenceProxyTest::initTestCase()
{
    _fixture = std::make_unique<SessionFixture>();
    // A failure here or at the sign-in makes Qt Test skip the test functions, so they can rely on
    // the session.
    QVERIFY(_fixture->startServer());
    QVERIFY(_fixture->signIn(QString::fromLatin1(DemoAccounts::DemoUser), QString::fromLatin1(DemoAccounts::Password)));
}

void PreferenceProxyTest::init()
{
    // Every case starts from no stored proxy at all (the type of "不使用代理").
    AppSettings settings;
    // Removes the records of all types at once. Qt Test calls init() before each data row as well,
    // so no row sees what the row before it saved on closing.
    settings.remove(QStringLiteral("Proxies"));
    settings.setValue(QStringLiteral("ProxyType"), int(AppProxyTypeNone));
    settings.remove(QStringLiteral("Network/ReplyTimeoutSeconds"));
}

void PreferenceProxyTest::cleanupTestCase()
{
    // init() does not run after the last case, which leaves HTTP as the stored type.
    AppSettings().setValue(QStringLiteral("ProxyType"), int(AppProxyTypeNone));
    _fixture.reset();
}

void PreferenceProxyTest::storedTypeToIndex_data()
{
    // The stored number is not the combo box index: HTTP is stored as 3 and shown at index 2,
    // SOCKS5 is stored as 1 and shown at index 3. Values without an entry of their own, such as 0
    // and 7, fall back to index 0.
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("editable");
    QTest::addColumn<QString>("port"); // the default port of a type without a record
    QTest::newRow("SOCKS5") << int(QNetworkProxy::Socks5Proxy) << 3 << true << "1080";
    QTest::newRow("none") << int(AppProxyTypeNone) << 0 << false << "";
    QTest::newRow("HTTP") << int(QNetworkProxy::HttpProxy) << 2 << true << "80";
    QTest::newRow("system") << int(AppProxyTypeSystem) << 1 << false << "";
    QTest::newRow("default proxy (0)") << 0 << 0 << false << "";
    QTest::newRow("unknown (7)") << 7 << 0 << false << "";
}

void PreferenceProxyTest::storedTypeToIndex()
{
    QFETCH(int, stored);
    QFETCH(int, index);
    QFETCH(bool, editable);
    QFETCH(QString, port);
    // Has to come before the dialog is built, because the check below looks at what the dialog
    // shows from the start.
    gAppSaveProxyType(stored);

    PreferenceDesk desk;
    PreferenceDialog dialog(nullptr);
    Ui_PreferenceDialog *ui = preferenceForm(dialog);
    QCOMPARE(ui->_proxyType->currentIndex(), index);
    for (QLineEdit *field : {ui->_hostName, ui->_port, ui->_user, ui->_password})
        QCOMPARE(field->isEnabled(), editable);
    QCOMPARE(ui->_port->text(), port);
    QVERIFY(!ui->_testConnectionButton->isEnabled()); // no host
}

void PreferenceProxyTest::switchReloadsRecord()
{
    // The order matters: HTTP is saved last and is therefore the type the dialog opens on (index
    // 2).
    storeRecord(QNetworkProxy::Socks5Proxy, QStringLiteral("socks.example"), 1081);
    storeRecord(QNetworkProxy::HttpProxy, QStringLiteral("http.example"), 8080);

    PreferenceDesk desk;
    PreferenceDialog dialog(nullptr);
    Ui_PreferenceDialog *ui = preferenceForm(dialog);
    QCOMPARE(ui->_proxyType->currentIndex(), 2);
    QCOMPARE(fields(ui), QStringLiteral("http.example 8080 u-http.example p-http.example"));
    // This text is never saved: changing the type and coming back loads the stored record again,
    // so "typed.example" must be gone.
    ui->_hostName->setText(QStringLiteral("typed.example"));
    ui->_proxyType->setCurrentIndex(3);
    QCOMPARE(fields(ui), QStringLiteral("socks.example 1081 u-socks.example p-socks.example"));
    ui->_proxyType->setCurrentIndex(2);
    QCOMPARE(fields(ui), QStringLiteral("http.example 8080 u-http.example p-http.example"));
    ui->_proxyType->setCurrentIndex(0);
    QCOMPARE(fields(ui), QStringLiteral("   "));
    QVERIFY(!ui->_testConnectionButton->isEnabled());
}

void PreferenceProxyTest::testButtonEnabling_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("host and port") << "proxy.example" << "8080" << true;
    QTest::newRow("no host") << "" << "8080" << false;
    QTest::newRow("no port") << "proxy.example" << "" << false;
}

void PreferenceProxyTest::testButtonEnabling()
{
    QFETCH(QString, host);
    QFETCH(QString, port);
    QFETCH(bool, enabled);
    PreferenceDesk desk;
    PreferenceDialog dialog(nullptr);
    Ui_PreferenceDialog *ui = preferenceForm(dialog);
    // The type is chosen before the fields are filled, since a change of type reloads them. With
    // no record the port becomes "80", which the "no port" row then clears with its empty text.
    ui->_proxyType->setCurrentIndex(2);
    ui->_hostName->setText(host);
    ui->_port->setText(port);
    QCOMPARE(ui->_testConnectionButton->isEnabled(), enabled);
}

void PreferenceProxyTest::connectionTest_data()
{
    // Any answer that gets through the proxy counts as a connection, even a 404. The expected
    // result joins the label's text and its style sheet with a space.
    QTest::addColumn<bool>("answering");
    QTest::addColumn<int>("serverStatus"); // what comes back once the credentials are given; 407: refused, 0: nothing
    QTest::addColumn<QString>("result");
    QTest::newRow("server answers") << true << 200 << QStringLiteral("连接成功 color: #000000");
    QTest::newRow("server answers 404") << true << 404 << QStringLiteral("连接成功 color: #000000");
    QTest::newRow("proxy refuses the credentials") << true << 407 << QStringLiteral("连接失败 color: #ff0000");
    QTest::newRow("nothing listens") << false << 0 << QStringLiteral("连接失败 color: #ff0000");
    // The proxy takes the connection and never answers: the test ends after the bound.
    QTest::newRow("proxy never answers") << true << 0 << QStringLiteral("连接失败 color: #ff0000");
}

void PreferenceProxyTest::connectionTest()
{
    QFETCH(bool, answering);
    QFETCH(int, serverStatus);
    QFETCH(QString, result);
    // An intranet server that only the proxy reaches: the test asks for its origin. Qt never
    // sends loopback traffic through a proxy, so the name is one only the test proxy answers.
    const ServerHostScope server(QStringLiteral("proxy-test.invalid:8780/vek"));
    TestHttpServer proxy;
    QVERIFY(proxy.listen());
    // Read before the proxy may be closed: the "nothing listens" row needs the number of a port
    // that has just been given up.
    const quint16 port = proxy.port();
    if (!answering)
        proxy.close();
    else if (!serverStatus)
        gAppSetReplyTimeoutSeconds(1);
    // The proxy asks for credentials first, then lets the request through.
    CannedResponse challenge;
    challenge.status = 407;
    challenge.headers << qMakePair(QByteArray("Proxy-Authenticate"), QByteArray("Basic realm=\"vek\""));
    // The first request is held, not answered, which gives the test time to prepare the second
    // answer. In the "proxy never answers" row it is never released, and the one-second reply
    // timeout ends the test.
    proxy.setDefaultResponse(challenge.held());

    PreferenceDesk desk;
    PreferenceDialog dialog(nullptr);
    Ui_PreferenceDialog *ui = preferenceForm(dialog);
    ui->_proxyType->setCurrentIndex(2);
    ui->_hostName->setText(QStringLiteral("127.0.0.1"));
    ui->_port->setText(QString::number(port));
    ui->_user->setText(QStringLiteral("puser"));
    ui->_password->setText(QStringLiteral("psecret"));
    ui->_testResult->setText(QStringLiteral("old result"));
    ui->_testConnectionButton->click();
    // Checked before the event loop runs again: the click itself clears the old result, so the
    // final comparison cannot match a leftover text.
    QCOMPARE(ui->_testResult->text(), QString());
    if (answering)
        QTRY_COMPARE_WITH_TIMEOUT(proxy.heldCount(), 1, 15000);
    if (answering && serverStatus) {
        CannedResponse answer = CannedResponse::json("{}");
        answer.status = serverStatus;
        // The same challenge again, this time not held, so the request that carries the
        // credentials is refused at once.
        if (serverStatus == 407) {
            answer = challenge;
            answer.hold = false;
        }
        // Set before the held 407 is released; otherwise the repeated request could meet the held
        // challenge again and wait for a release that never comes.
        proxy.setDefaultResponse(answer);
        proxy.releaseOne();
        // At least two: the request without credentials and its repetition with them. The checks
        // below look only at these first two.
        QTRY_VERIFY_WITH_TIMEOUT(proxy.requestCount() >= 2, 15000);
        // A proxy is sent the absolute address, and only the server's origin is asked for: the
        // "/vek" of the host set above is dropped.
        QCOMPARE(proxy.requests().first().target, QByteArray("http://proxy-test.invalid:8780/"));
        QCOMPARE(proxy.requests().at(1).header("Proxy-Authorization"),
                 QByteArray("Basic ") + QByteArray("puser:psecret").toBase64());
    }
    // Text and colour are compared as one string, so the wait ends only when both have been set.
    QTRY_COMPARE_WITH_TIMEOUT(ui->_testResult->text() + QLatin1Char(' ') + ui->_testResult->styleSheet(), result, 15000);
}

void PreferenceProxyTest::saveOnClose_data()
{
    // An empty record means that no key at all may be stored for the type, as for "system". "No
    // proxy" does get a record, with an empty host and port 0, hence " 0". An emptied HTTP port is
    // stored as 0, not as the default 80.
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("port");
    QTest::addColumn<int>("storedType");
    QTest::addColumn<QString>("record"); // host and port of the stored type's record
    QTest::newRow("no proxy") << 0 << "" << int(AppProxyTypeNone) << " 0";
    QTest::newRow("system") << 1 << "" << int(AppProxyTypeSystem) << "";
    QTest::newRow("HTTP without port") << 2 << "" << int(QNetworkProxy::HttpProxy) << "proxy.example 0";
    QTest::newRow("SOCKS5") << 3 << "1088" << int(QNetworkProxy::Socks5Proxy) << "proxy.example 1088";
}

void PreferenceProxyTest::saveOnClose()
{
    QFETCH(int, index);
    QFETCH(QString, port);
    QFETCH(int, storedType);
    QFETCH(QString, record);
    {
        // The inner block is what closes the dialog: its destruction at the brace stores the type
        // and the record, so the checks on stored values have to stay outside.
        PreferenceDesk desk;
        PreferenceDialog dialog(nullptr);
        Ui_PreferenceDialog *ui = preferenceForm(dialog);
        ui->_proxyType->setCurrentIndex(index);
        // Types without a server have their fields disabled, so nothing is typed for them.
        if (gAppProxyIndexHasServer(index)) {
            ui->_hostName->setText(QStringLiteral("proxy.example"));
            ui->_port->setText(port);
        }
        QCOMPARE(gAppProxyType(), int(AppProxyTypeNone)); // nothing before the dialog closes
    }
    QCOMPARE(gAppProxyType(), storedType);
    const QStringList keys = recordKeys(storedType);
    if (record.isEmpty()) {
        QVERIFY2(keys.isEmpty(), qPrintable(keys.join(',')));
        return;
    }
    AppSettings settings;
    const QString group = QStringLiteral("Proxies/%1/").arg(storedType);
    QCOMPARE(settings.value(group + "HostName").toString() + QLatin1Char(' ') + settings.value(group + "Port").toString(),
             record);
}

void PreferenceProxyTest::passwordProtected()
{
    {
        PreferenceDesk desk;
        PreferenceDialog dialog(nullptr);
        Ui_PreferenceDialog *ui = preferenceForm(dialog);
        ui->_proxyType->setCurrentIndex(2);
        ui->_hostName->setText(QStringLiteral("proxy.example"));
        ui->_port->setText(QStringLiteral("3128"));
        ui->_password->setText(QStringLiteral("psecret"));
    }
    // The 3 in the key is QNetworkProxy::HttpProxy, the type behind index 2.
    const QString stored = AppSettings().value(QStringLiteral("Proxies/3/Password")).toString();
    QVERIFY2(stored.startsWith(QLatin1String("vekenc1:")), qPrintable(stored));
    // The raw file is searched, so the plain password would be found under any key, not just the
    // one read above.
    QFile ini(AppSettings().fileName());
    QVERIFY(ini.open(QIODevice::ReadOnly));
    QVERIFY(!ini.readAll().contains("psecret"));
    // Reading the settings back yields the typed password, so the stored form has to stay
    // reversible.
    QCOMPARE(gAppNetworkProxy(QNetworkProxy::HttpProxy).password(), QStringLiteral("psecret"));
}

QTEST_MAIN(PreferenceProxyTest)
#include "tst_preferenceproxy.moc"
