// How the settings dialog is opened: the window registry's "page" and "position" on a new
// and on an open dialog, and the tray's "设置", which brings an open dialog forward instead of
// building a second one.
#include "DemoAccounts.h"
#include "PreferenceDialog.h"
#include "PreferenceTestKit.h"
#include "PreferenceWindows.h"
#include "RootHiddenWindow.h"
#include "SessionFixture.h"
#include "WindowRegistry.h"
#include "ui_PreferenceDialog.h"

#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QtTest>

#include <memory>

namespace {

const QString kKind = QStringLiteral("PreferenceDialog");

// The page shown and the page buttons checked, e.g. "1 sync".
QString pageState(PreferenceDialog &dialog)
{
    Ui_PreferenceDialog *ui = dialog.form();
    QStringList checked;
    if (ui->_basicSetupBtn->isChecked())
        checked << QStringLiteral("basic");
    if (ui->_syncSetupBtn->isChecked())
        checked << QStringLiteral("sync");
    if (ui->_fileTransferBtn->isChecked())
        checked << QStringLiteral("transfer");
    return QString::number(ui->_stackedWidget->currentIndex()) + QLatin1Char(' ') + checked.join(QLatin1Char(','));
}

} // namespace

class PreferenceOpenersTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void registryArguments_data();
    void registryArguments();
    void trayTwiceBuildsOne();

private:
    std::unique_ptr<SessionFixture> _fixture;
    std::unique_ptr<RootHiddenWindow> _root;
};

void PreferenceOpenersTest::initTestCase()
{
    _fixture = std::make_unique<SessionFixture>();
    QVERIFY(_fixture->startServer());
    QVERIFY(_fixture->signIn(QString::fromLatin1(DemoAccounts::DemoUser), QString::fromLatin1(DemoAccounts::Password)));
    gAppRegisterPreferenceWindows();
    _root = std::make_unique<RootHiddenWindow>(nullptr);
}

void PreferenceOpenersTest::cleanupTestCase()
{
    _root.reset();
    WindowRegistry::unregisterKind(kKind);
    _fixture.reset();
}

void PreferenceOpenersTest::registryArguments_data()
{
    QTest::addColumn<bool>("open");       // applied to a dialog already open on another page
    QTest::addColumn<QVariant>("page");   // invalid: no "page" argument
    QTest::addColumn<bool>("position");
    QTest::addColumn<QString>("shown");
    QTest::newRow("new, no page") << false << QVariant() << false << QStringLiteral("0 basic");
    QTest::newRow("new, page 0") << false << QVariant(0) << true << QStringLiteral("0 basic");
    QTest::newRow("new, page 1") << false << QVariant(1) << false << QStringLiteral("1 sync");
    QTest::newRow("new, page 2") << false << QVariant(2) << true << QStringLiteral("2 transfer");
    // The open dialog shows the transfer page (the sync page for the "page 2" row) first.
    QTest::newRow("open, no page") << true << QVariant() << true << QStringLiteral("2 transfer");
    QTest::newRow("open, page 0") << true << QVariant(0) << false << QStringLiteral("2 transfer");
    QTest::newRow("open, page 1") << true << QVariant(1) << true << QStringLiteral("1 sync");
    QTest::newRow("open, page 2") << true << QVariant(2) << false << QStringLiteral("2 transfer");
}

void PreferenceOpenersTest::registryArguments()
{
    QFETCH(bool, open);
    QFETCH(QVariant, page);
    QFETCH(bool, position);
    QFETCH(QString, shown);
    QVariantMap arguments;
    if (page.isValid())
        arguments.insert(QStringLiteral("page"), page);
    const QPoint place(123, 77);
    if (position)
        arguments.insert(QStringLiteral("position"), place);

    PreferenceDesk desk;
    QString seen;
    int syncBarValue = -1;
    QPoint seenAt;
    desk.whileOpen[kKind] = [&](QDialog *window) {
        auto *dialog = qobject_cast<PreferenceDialog *>(window);
        QVERIFY(dialog);
        QCoreApplication::processEvents(); // laid out
        if (open) {
            Ui_PreferenceDialog *ui = dialog->form();
            (page == 2 ? ui->_syncSetupBtn : ui->_fileTransferBtn)->click();
            QScrollBar *bar = syncPageBar(*dialog);
            QVERIFY(bar->maximum() > 30);
            bar->setValue(30);
            QVERIFY(WindowRegistry::applyToOpen(kKind, arguments));
        }
        seen = pageState(*dialog);
        syncBarValue = syncPageBar(*dialog)->value();
        seenAt = dialog->pos();
    };
    QVERIFY(WindowRegistry::run(kKind, open ? QVariantMap() : arguments));
    QCOMPARE(desk.ran, QStringList{kKind});
    QCOMPARE(seen, shown);
    if (page == 1)
        QCOMPARE(syncBarValue, 0); // the sync page at its top
    if (position)
        QCOMPARE(seenAt, place);
}

// The tray's "设置" while the dialog is open brings that one forward: one dialog is built.
void PreferenceOpenersTest::trayTwiceBuildsOne()
{
    int built = 0;
    WindowRegistry::registerKind(kKind, [&built](const QVariantMap &) -> QWidget * {
        ++built;
        return new PreferenceDialog(nullptr);
    });
    PreferenceDesk desk;
    int opened = 0;
    desk.whileOpen[kKind] = [&](QDialog *) {
        if (++opened == 1)
            _root->showOptionsDialog();
    };
    _root->showOptionsDialog();
    gAppRegisterPreferenceWindows();
    QCOMPARE(built, 1);
    QCOMPARE(opened, 1);
    QCOMPARE(desk.ran, QStringList{kKind});
}

QTEST_MAIN(PreferenceOpenersTest)
#include "tst_preferenceopeners.moc"
