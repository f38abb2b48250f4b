#include "BrowserHost.h"
#include "PreviewUrlCheck.h"
#include "TestHttpServer.h"
#include "WebEnginePluginLoader.h"
#include "WebEngineProcessSettings.h"

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QtTest>

namespace {

// The engine starts its helper processes on the first page: generous on a loaded machine.
const int kLoadMs = 60000;

bool engineMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt5WebEngineCore");
}

} // namespace

// The program's way to the web engine: nothing of it is loaded until the first view is asked
// for, which then comes from the plug-in next to the executable and loads a page. Built a
// second time without the plug-in beside it, where the view says previews are unavailable.
class TestWebEnginePlugin : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void engineWaitsForTheFirstView();
    void viewComesFromThePlugin();

private:
    TestHttpServer _wire;
};

void TestWebEnginePlugin::initTestCase()
{
    QVERIFY(_wire.listen());
    CannedResponse page;
    page.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/html; charset=utf-8")));
    page.body = "<!DOCTYPE html><html><head><title>t</title></head><body>page</body></html>";
    _wire.setDefaultResponse(page);
}

void TestWebEnginePlugin::engineWaitsForTheFirstView()
{
    QVERIFY(!engineMapped());
}

void TestWebEnginePlugin::viewComesFromThePlugin()
{
    std::unique_ptr<BrowserHost> view(BrowserHost::create(nullptr));
    QVERIFY(view);
    const QUrl url(_wire.url(QStringLiteral("/preview/page/one")));
    QVERIFY(gAppIsAllowedPreviewUrl(url, _wire.host()));
    view->setAllowedHost(_wire.host());
    view->resize(400, 300);
    view->show();
    QSignalSpy loaded(view.get(), &BrowserHost::loadFinished);
    const int before = _wire.requestCount();
    view->navigate(url);
    QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 1, kLoadMs);
#ifdef VEK_PLUGIN_MISSING
    QCOMPARE(loaded.first().first().toBool(), false);
    QCOMPARE(_wire.requestCount(), before);
    QVERIFY(!engineMapped());
    auto *label = view->findChild<QLabel *>();
    QVERIFY(label);
    QVERIFY(label->text().contains(QStringLiteral("不可用")));
#else
    QCOMPARE(view->metaObject()->className(), "WebEngineBrowserHost");
    QCOMPARE(loaded.first().first().toBool(), true);
    QVERIFY(_wire.requestCount() > before);
    QVERIFY(engineMapped());
#endif
}

// As the program starts: the engine's settings before the application object, the plug-in's
// registration once it exists.
int main(int argc, char *argv[])
{
    gAppPrepareWebEngine();
    QApplication application(argc, argv);
    gAppRegisterWebEnginePlugin();
    TestWebEnginePlugin test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_webengineplugin.moc"
