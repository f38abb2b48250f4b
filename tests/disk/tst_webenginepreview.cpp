#include "DiskTestKit.h"
#include "ServerFolderModifier.h"
#include "TestHttpServer.h"
#include "WebEngineBrowserHost.h"

#include <QApplication>
#include <QHostAddress>
#include <QSignalSpy>
#include <QtTest>

namespace {

// The engine starts its helper processes on the first page: generous on a loaded machine.
const int kLoadMs = 60000;

const QByteArray kPage("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>t</title></head>"
                       "<body><p id=\"s\"></p><script>document.getElementById('s').textContent='ran';</script>"
                       "</body></html>");

CannedResponse htmlPage(const QByteArray &body)
{
    CannedResponse response;
    response.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/html; charset=utf-8")));
    response.body = body;
    return response;
}

// A page that asks another host for a beacon, an image, a script and a fetch, and its own host
// for an image; once all but the beacon (which reports no end) have ended, it asks its own
// host for /sentinel, so the test knows every request was made.
QByteArray pageAskingOtherHost(const QString &other, const QString &own)
{
    const QString page = QStringLiteral(
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>t</title></head><body><script>"
        "const other = '%1', own = '%2';"
        "navigator.sendBeacon(other + '/beacon', 'preview');"
        "const ended = element => new Promise(done => { element.onload = element.onerror = done; });"
        "const image = new Image(); const imageEnded = ended(image); image.src = other + '/image.gif';"
        "const script = document.createElement('script'); const scriptEnded = ended(script);"
        "script.src = other + '/script.js'; document.head.appendChild(script);"
        "const fetched = fetch(other + '/fetch', {mode: 'no-cors'}).catch(() => null);"
        "const ownImage = new Image(); const ownEnded = ended(ownImage); ownImage.src = own + '/own.gif';"
        "Promise.all([imageEnded, scriptEnded, fetched, ownEnded]).then(() => fetch(own + '/sentinel'));"
        "</script></body></html>")
                             .arg(other, own);
    return page.toUtf8();
}

bool hasRequestFor(const TestHttpServer &server, const QByteArray &path)
{
    for (const CapturedRequest &request : server.requests()) {
        if (request.target == path)
            return true;
    }
    return false;
}

} // namespace

// The program's web view on the real engine, headless: it loads a page of the allowed host,
// refuses any other host without asking it anything, and loads the devserver's preview page
// of a text file through the address the server hands out.
class TestWebEnginePreview : public QObject, protected DiskTestKit
{
    Q_OBJECT
private slots:
    void initTestCase();
    void processSettings_data();
    void processSettings();
    void pageOfTheAllowedHostLoads();
    void otherHostIsNeverAsked();
    void pageAsksNothingOfOtherHosts();
    void devServerPreviewPageLoads();
    void cleanupTestCase();

private:
    TestHttpServer _wire;
};

void TestWebEnginePreview::initTestCase()
{
    QVERIFY(_wire.listen());
    _wire.setDefaultResponse(htmlPage(kPage));
}

void TestWebEnginePreview::processSettings_data()
{
    QTest::addColumn<bool>("root");
    QTest::addColumn<QByteArray>("platform");
    QTest::addColumn<bool>("hasDisplay");
    QTest::addColumn<QByteArray>("flagsBefore");
    QTest::addColumn<QByteArray>("backendBefore");
    QTest::addColumn<QByteArray>("glBefore");
    QTest::addColumn<bool>("sandboxOff");
    QTest::addColumn<QByteArray>("flags");
    QTest::addColumn<QByteArray>("backend");
    QTest::addColumn<QByteArray>("gl");

    const QByteArray none;
    QTest::newRow("root, offscreen") << true << QByteArray("offscreen") << false << none << none << none
                                     << true << QByteArray("--disable-gpu --no-zygote") << QByteArray("software")
                                     << none;
    // The engine refuses to run without the zygote while its sandbox is on.
    QTest::newRow("user, offscreen") << false << QByteArray("offscreen") << false << none << none << none
                                     << false << QByteArray("--disable-gpu") << QByteArray("software") << none;
    // On X the program starts without OpenGL, and the web view draws in software.
    QTest::newRow("root, Xvfb") << true << QByteArray("xcb") << true << none << none << none
                                << true << QByteArray("--disable-gpu --no-zygote") << QByteArray("software")
                                << QByteArray("none");
    QTest::newRow("user, desktop") << false << none << true << none << none << none
                                   << false << QByteArray("--disable-gpu") << QByteArray("software")
                                   << QByteArray("none");
    QTest::newRow("user, desktop, OpenGL chosen") << false << none << true << none << none << QByteArray("xcb_glx")
                                                  << false << none << none << QByteArray("xcb_glx");
    QTest::newRow("user, Wayland") << false << QByteArray("wayland") << true << none << none << none
                                   << false << none << none << none;
    QTest::newRow("root, no display") << true << none << false << none << none << none
                                      << true << QByteArray("--disable-gpu --no-zygote") << none << none;
    QTest::newRow("given flags kept, none doubled")
        << true << QByteArray("offscreen") << false << QByteArray("--no-zygote --lang=zh-CN") << QByteArray("opengl")
        << none << true << QByteArray("--no-zygote --lang=zh-CN --disable-gpu") << QByteArray("opengl") << none;
}

void TestWebEnginePreview::processSettings()
{
    QFETCH(bool, root);
    QFETCH(QByteArray, platform);
    QFETCH(bool, hasDisplay);
    QFETCH(QByteArray, flagsBefore);
    QFETCH(QByteArray, backendBefore);
    QFETCH(QByteArray, glBefore);
    QFETCH(bool, sandboxOff);
    QFETCH(QByteArray, flags);
    QFETCH(QByteArray, backend);
    QFETCH(QByteArray, gl);

    const WebEngineProcessSettings settings
        = gAppWebEngineProcessSettings(root, platform, hasDisplay, flagsBefore, backendBefore, glBefore);
    QCOMPARE(settings.sandboxOff, sandboxOff);
    QCOMPARE(settings.chromiumFlags, flags);
    QCOMPARE(settings.quickBackend, backend);
    QCOMPARE(settings.glIntegration, gl);
}

void TestWebEnginePreview::pageOfTheAllowedHostLoads()
{
    WebEngineBrowserHost view;
    view.setAllowedHost(_wire.host());
    view.resize(400, 300);
    view.show();
    QSignalSpy loaded(&view, &BrowserHost::loadFinished);
    const int before = _wire.requestCount();
    view.navigate(QUrl(_wire.url(QStringLiteral("/preview/page/one"))));
    QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 1, kLoadMs);
    QCOMPARE(loaded.first().first().toBool(), true);
    QVERIFY(_wire.requestCount() > before);
}

void TestWebEnginePreview::otherHostIsNeverAsked()
{
    // Another host on this machine (the whole 127/8 is loopback), serving the same page.
    TestHttpServer other;
    QVERIFY(other.listen(0, QHostAddress(QStringLiteral("127.0.0.2"))));
    other.setDefaultResponse(htmlPage(kPage));
    WebEngineBrowserHost view;
    view.setAllowedHost(_wire.host());
    QSignalSpy loaded(&view, &BrowserHost::loadFinished);
    const int before = _wire.requestCount();
    // Each refused load ends (as a failure) before the next starts.
    view.navigate(QUrl(other.url(QStringLiteral("/preview/page/two"))));
    QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 1, kLoadMs);
    view.navigate(QUrl(QStringLiteral("file:///etc/hostname")));
    QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 2, kLoadMs);
    QCOMPARE(other.requestCount(), 0);
    QCOMPARE(loaded.at(0).first().toBool(), false);
    QCOMPARE(loaded.at(1).first().toBool(), false);
    // The view still loads the allowed host's pages.
    view.navigate(QUrl(_wire.url(QStringLiteral("/after"))));
    QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 3, kLoadMs);
    QCOMPARE(loaded.at(2).first().toBool(), true);
    QVERIFY(_wire.requestCount() > before);
}

void TestWebEnginePreview::pageAsksNothingOfOtherHosts()
{
    // Another host by name (127.0.0.2), not only another port: the rule goes by host.
    TestHttpServer other;
    QVERIFY(other.listen(0, QHostAddress(QStringLiteral("127.0.0.2"))));
    _wire.setResponse("/preview/asking", htmlPage(pageAskingOtherHost(other.url(QString()), _wire.url(QString()))));
    WebEngineBrowserHost view;
    view.setAllowedHost(_wire.host());
    QSignalSpy loaded(&view, &BrowserHost::loadFinished);
    view.navigate(QUrl(_wire.url(QStringLiteral("/preview/asking"))));
    QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 1, kLoadMs);
    QCOMPARE(loaded.first().first().toBool(), true);
    QTRY_VERIFY_WITH_TIMEOUT(hasRequestFor(_wire, "/sentinel"), kLoadMs);
    QVERIFY(hasRequestFor(_wire, "/own.gif"));
    QStringList asked;
    for (const CapturedRequest &request : other.requests())
        asked << QString::fromUtf8(request.method + ' ' + request.target);
    QVERIFY2(asked.isEmpty(), qPrintable(asked.join(QStringLiteral(", "))));
}

void TestWebEnginePreview::devServerPreviewPageLoads()
{
    QString error;
    QVERIFY2(_server.start(&error), qPrintable(error));
    gAppSetServerHost(_server.host());
    ServerFolderModifier remote(_server, uid());
    QVERIFY(remote.create(QStringLiteral("说明.txt"), QByteArray("<b>not markup</b>\n第二行\n")));
    const QVariantMap reply = signedGet(QStringLiteral("/pda/%1/preview/%2/url?type=1&version=0")
                                            .arg(uid(), remote.remoteId(QStringLiteral("说明.txt"))));
    const QUrl url(reply.value(QStringLiteral("preview_url")).toString());
    QVERIFY2(url.isValid() && !url.isEmpty(), qPrintable(reply.value(QStringLiteral("message")).toString()));

    WebEngineBrowserHost view;
    view.setAllowedHost(_server.host());
    view.resize(600, 400);
    view.show();
    QSignalSpy loaded(&view, &BrowserHost::loadFinished);
    view.navigate(url);
    QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 1, kLoadMs);
    QCOMPARE(loaded.first().first().toBool(), true);
}

void TestWebEnginePreview::cleanupTestCase()
{
    _server.stop();
}

// The engine's process settings come before the application object, as in the program.
int main(int argc, char *argv[])
{
    gAppPrepareWebEngine();
    QApplication application(argc, argv);
    gAppRegisterWebEngineBrowserHost();
    QTEST_SET_MAIN_SOURCE_PATH
    TestWebEnginePreview test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_webenginepreview.moc"
