// The sync page's filter list, signed in to the demo account with a sync engine and a server
// list of one format (".exe"): adding and deleting in the dialog, what the closing save
// writes (the user's list only), and that a change starts exactly one sync run.
#include "DemoAccounts.h"
#include "ExplorerSessionObjects.h"
#include "FileSystemHelpers.h"
#include "FilterFormatModel.h"
#include "ItemDataRoles.h"
#include "MetaTypes.h"
#include "PreferenceDialog.h"
#include "PreferenceTestKit.h"
#include "SessionFixture.h"
#include "SyncEngine.h"
#include "SyncPaths.h"
#include "SysFilterFormatDelegate.h"
#include "User.h"
#include "AppPaths.h"
#include "UserDatabase.h"
#include "UserManager.h"
#include "ui_PreferenceDialog.h"

#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QtTest>

#include <memory>

namespace {

constexpr int kWaitMs = 60000;
// The server counts requests by route pattern, so "{uid}" stays as written and is not replaced by
// an id.
const char kFilterRoute[] = "GET /pda/{uid}/filter_ext/filter_exts";

// The second argument of the database calls picks the owner of the rows: 0 for the user's, 1 for
// the server's.
QStringList userRows()
{
    return UserDatabase().selectFilterFormatItems(0);
}

QStringList serverRows()
{
    return UserDatabase().selectFilterFormatItems(1);
}

// The list as the view shows it, server rows first.
QStringList shownFormats(QAbstractItemModel *model)
{
    QStringList formats;
    for (int row = 0; row < model->rowCount(); ++row)
        formats << model->index(row, 0).data(ItemDataRole::FilterFormatText).toString();
    return formats;
}

// Removes `without` first and then appends `extra`, the order in which the dialog's own additions
// end up. List comparison depends on position, so {".abc"} has to come after the remaining
// defaults.
QStringList defaultsWith(const QStringList &extra, const QStringList &without = {})
{
    QStringList formats = gAppIgnoredFileSuffixes();
    for (const QString &format : without)
        formats.removeAll(format);
    return formats + extra;
}

// Matches the exact letter case and gives -1 when the format is not shown.
int rowOf(QAbstractItemModel *model, const QString &format)
{
    return shownFormats(model).indexOf(format);
}

} // namespace

// One signed-in session serves the whole class, and the database links the steps: a test stores
// the user's rows, edits them through a dialog or model, and mostly reads them back once the
// dialog is gone. init() puts the defaults back before each data row, while the server's ".exe"
// stays from initTestCase.
class PreferenceFiltersTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void addFormat_data();
    void addFormat();
    void deleteFormat_data();
    void deleteFormat();
    void serverRowsPaintedGrey();
    void changedFormats_data();
    void changedFormats();
    void saveStartsOneRun_data();
    void saveStartsOneRun();

private:
    bool waitForIdleEngine();

    std::unique_ptr<SessionFixture> _fixture;
};

// Returns at once when the engine is already Finished. After something that should start a run,
// callers therefore wait first for a sign of that run, such as a stored row or a counted request;
// otherwise they could see the state left by the previous one.
bool PreferenceFiltersTest::waitForIdleEngine()
{
    SyncEngine *engine = _fixture->session()->syncEngine();
    if (!engine)
        return false;
    return QTest::qWaitFor([engine] { return engine->state() == SyncEngine::Finished; }, kWaitMs);
}

void PreferenceFiltersTest::initTestCase()
{
    gAppRegisterMetaTypes();
    gAppRegisterExplorerSessionObjects();
    _fixture = std::make_unique<SessionFixture>();
    QVERIFY(_fixture->startServer());
    // The login dialog leaves a chosen folder with its database; the engine syncs only such a folder.
    QVERIFY(QDir().mkpath(gAppHiddenDirOf(_fixture->syncFolder())));
    // The path is given in full because nobody is signed in yet. The rows are not used; the call
    // is made for the sake of the database at that path.
    UserDatabase(gAppUserDatabasePathOf(_fixture->syncFolder())).selectFilterFormatItems(0);
    QVERIFY(_fixture->signIn(QString::fromLatin1(DemoAccounts::DemoUser), QString::fromLatin1(DemoAccounts::Password)));
    QVERIFY(waitForIdleEngine());
    // The server's list reaches the database through the engine's next cycle.
    _fixture->server().admin(QStringLiteral("filter_exts"),
                             {{QStringLiteral("company_id"), gAppCurrentUser()->cid().toLongLong()},
                              {QStringLiteral("filter_exts"), QVariantList{QStringLiteral(".exe")}}});
    _fixture->session()->syncEngine()->triggerTimeout();
    // The row has to arrive before the idle check, since right after the trigger the engine may
    // still show Finished from its last cycle.
    QTRY_COMPARE_WITH_TIMEOUT(serverRows(), QStringList{QStringLiteral(".exe")}, kWaitMs);
    QVERIFY(waitForIdleEngine());
}

void PreferenceFiltersTest::init()
{
    // A save in the previous data row may have started a run; it has to end before the rows are
    // reset and requests are counted again.
    QVERIFY(waitForIdleEngine());
    QVERIFY(UserDatabase().updateFilterFormatItems(gAppIgnoredFileSuffixes(), 0));
}

void PreferenceFiltersTest::cleanupTestCase()
{
    _fixture.reset();
}

void PreferenceFiltersTest::addFormat_data()
{
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QStringList>("userRowsAfter"); // the stored list after closing
    QTest::addColumn<QString>("box");
    // An accepted format empties the input field, a refused one stays there for the user to
    // correct.
    QTest::addColumn<QString>("textAfter");
    const QStringList defaults = gAppIgnoredFileSuffixes();
    const QString duplicate = QStringLiteral("已经添加了相同的文件格式");
    // The server's ".exe" is compared case-sensitively: "EXE" is not caught by it.
    QTest::newRow("upper case, dot added") << defaults << "EXE" << defaultsWith({".exe"}) << "" << "";
    QTest::newRow("two dots") << defaults << "tar.gz" << defaultsWith({".tar.gz"}) << "" << "";
    QTest::newRow("lone dot") << defaults << "." << defaultsWith({"."}) << "" << "";
    QTest::newRow("blanks trimmed") << defaults << "  abc " << defaultsWith({".abc"}) << "" << "";
    QTest::newRow("blanks alone") << defaults << "   " << defaults << "" << "   ";
    // ".Tmp" is caught by the stored ".tmp": against the user's own rows letter case does not
    // count, unlike against the server's.
    QTest::newRow("in the user list") << defaults << ".Tmp" << defaults << duplicate << ".Tmp";
    // The dot is added before the comparison, so "exe" meets the server's ".exe".
    QTest::newRow("in the server list") << defaults << "exe" << defaults << duplicate << "exe";
}

void PreferenceFiltersTest::addFormat()
{
    QFETCH(QStringList, stored);
    QFETCH(QString, input);
    QFETCH(QStringList, userRowsAfter);
    QFETCH(QString, box);
    QFETCH(QString, textAfter);
    QVERIFY(UserDatabase().updateFilterFormatItems(stored, 0));
    // Declared outside the block so that it outlives the dialog and can still answer a box opened
    // while the dialog closes and saves.
    PreferenceDesk desk;
    {
        PreferenceDialog dialog(nullptr);
        Ui_PreferenceDialog *form = preferenceForm(dialog);
        dialog.showSyncSettings();
        dialog.show();
        // A widget has focus only in an active window, so the focus check below depends on this
        // wait.
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        // Takes the focus away from the input field first, so that finding it there later is the
        // work of the click.
        form->listView->setFocus();
        QVERIFY(!form->_addFormat->isEnabled());
        form->lineEdit->setText(input);
        QVERIFY(form->_addFormat->isEnabled()); // blanks alone enable it too
        form->_addFormat->click();
        QCOMPARE(desk.boxes, box.isEmpty() ? QStringList() : QStringList{box});
        QCOMPARE(form->lineEdit->text(), textAfter);
        QCOMPARE(form->_addFormat->isEnabled(), !textAfter.isEmpty());
        if (input.trimmed().isEmpty())
            QTRY_VERIFY(form->lineEdit->hasFocus());
        // The view already shows the new list while the database still holds the old one. Leaving
        // the block destroys the dialog, and the comparison after it sees what was saved.
        QCOMPARE(shownFormats(form->listView->model()), QStringList{".exe"} + userRowsAfter);
        QCOMPARE(userRows(), stored); // nothing stored before closing
    }
    QCOMPARE(userRows(), userRowsAfter);
    QCOMPARE(serverRows(), QStringList{".exe"});
}

void PreferenceFiltersTest::deleteFormat_data()
{
    QTest::addColumn<QList<int>>("selected"); // rows of the view: the server's ".exe" is row 0
    QTest::addColumn<int>("current");
    QTest::addColumn<bool>("deleteEnabled"); // "删除" once current is chosen
    QTest::addColumn<QStringList>("userRowsAfter");
    QTest::addColumn<int>("currentAfter");
    QTest::addColumn<bool>("deleteEnabledAfter");
    const QStringList defaults = gAppIgnoredFileSuffixes(); // rows 1..8
    // View rows are one ahead of the defaults because of the server's row: row 3 is
    // defaults.at(2). The current row then becomes 3 - 1 = 2.
    QTest::newRow("current row moves up") << QList<int>{3} << 3 << true << defaultsWith({}, {defaults.at(2)}) << 2
                                          << true;
    // The current row goes up by one however many rows were removed: 5 - 1 = 4. With rows 2 and 5
    // gone, row 4 now shows defaults.at(5).
    QTest::newRow("two rows") << QList<int>{2, 5} << 5 << true
                              << defaultsWith({}, {defaults.at(1), defaults.at(4)}) << 4 << true;
    QTest::newRow("onto the server row") << QList<int>{1} << 1 << true << defaultsWith({}, {defaults.at(0)}) << 0
                                         << false;
    // "删除" is off for a server row; when called all the same it removes nothing, stays off
    // at row 0 and leaves no current row (the list was reset).
    QTest::newRow("server row") << QList<int>{0} << 0 << false << defaults << -1 << false;
}

void PreferenceFiltersTest::deleteFormat()
{
    QFETCH(QList<int>, selected);
    QFETCH(int, current);
    QFETCH(bool, deleteEnabled);
    QFETCH(QStringList, userRowsAfter);
    QFETCH(int, currentAfter);
    QFETCH(bool, deleteEnabledAfter);
    PreferenceDesk desk;
    {
        PreferenceDialog dialog(nullptr);
        Ui_PreferenceDialog *form = preferenceForm(dialog);
        QListView *list = form->listView;
        QVERIFY(!form->_deleteFormat->isEnabled());
        // Comes before the loop because setting the current index replaces the selection, whereas
        // the Select flag below adds to it.
        list->setCurrentIndex(list->model()->index(current, 0));
        for (int row : selected)
            list->selectionModel()->select(list->model()->index(row, 0), QItemSelectionModel::Select);
        QCOMPARE(form->_deleteFormat->isEnabled(), deleteEnabled);
        // A click on a disabled button does nothing, so for the server row the slot is called by
        // name to reach its own protection of that row.
        if (deleteEnabled)
            form->_deleteFormat->click();
        else
            QVERIFY(QMetaObject::invokeMethod(&dialog, "deleteFilterFormat"));
        QCOMPARE(shownFormats(list->model()), QStringList{".exe"} + userRowsAfter);
        QCOMPARE(list->currentIndex().row(), currentAfter);
        QCOMPARE(form->_deleteFormat->isEnabled(), deleteEnabledAfter);
    }
    QCOMPARE(userRows(), userRowsAfter);
    QCOMPARE(serverRows(), QStringList{".exe"});
    QVERIFY(desk.boxes.isEmpty());
}

// The model has no display role: the delegate paints the text, grey for the server's rows.
void PreferenceFiltersTest::serverRowsPaintedGrey()
{
    FilterFormatModel model(nullptr);
    SysFilterFormatDelegate delegate;
    // Paints one row on white and collects the colours that are not white. Comparing the whole set
    // proves that the text was painted, since an empty set fails, and that no second colour was
    // used.
    const auto pensOf = [&](int row) {
        QImage image(120, 25, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        QFont font = painter.font();
        font.setStyleStrategy(QFont::NoAntialias); // glyph pixels in the pen's colour only
        painter.setFont(font);
        QStyleOptionViewItem option;
        option.rect = image.rect();
        delegate.paint(&painter, option, model.index(row, 0));
        painter.end();
        QSet<QRgb> pens;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) != qRgb(255, 255, 255))
                    pens.insert(image.pixel(x, y));
        return pens;
    };
    QCOMPARE(model.index(0, 0).data(ItemDataRole::FilterFormatText).toString(), QStringLiteral(".exe"));
    QCOMPARE(pensOf(0), QSet<QRgb>{QColor(Qt::gray).rgb()});
    QCOMPARE(pensOf(1), QSet<QRgb>{QColor(Qt::black).rgb()});
    QCOMPARE(model.index(0, 0).data(Qt::DisplayRole), QVariant());
}

void PreferenceFiltersTest::changedFormats_data()
{
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QStringList>("edits"); // "+.x" adds, "-.x" removes the row ".x", "reset"
    // `added` and `removed` are the net difference between the stored list and the edited one, not
    // a record of the edits.
    QTest::addColumn<QStringList>("added");
    QTest::addColumn<QStringList>("removed");
    const QStringList defaults = gAppIgnoredFileSuffixes();
    QTest::newRow("nothing") << defaults << QStringList() << QStringList() << QStringList();
    // Upper case is lowered on the way in: ".ABC" is reported as ".abc".
    QTest::newRow("added") << defaults << QStringList{"+.ABC"} << QStringList{".abc"} << QStringList();
    QTest::newRow("default removed") << defaults << QStringList{"-.tmp"} << QStringList() << QStringList{".tmp"};
    // After both edits ".iso" stands in place of ".Iso"; the difference ignores letter case, so
    // neither is reported.
    QTest::newRow("letter case only") << QStringList{".Iso"} << QStringList{"+.iso", "-.Iso"} << QStringList()
                                      << QStringList();
    QTest::newRow("add then delete") << defaults << QStringList{"+.abc", "-.abc"} << QStringList() << QStringList();
    // The baseline is the stored list, not the defaults. Stored are the defaults without ".lnk"
    // but with ".abc", so a reset brings ".lnk" back as added and drops ".abc" as removed.
    QTest::newRow("reset against earlier additions")
        << defaultsWith({".abc"}, {".lnk"}) << QStringList{"reset"} << QStringList{".lnk"} << QStringList{".abc"};
    QTest::newRow("reset after additions") << defaults << QStringList{"+.abc", "+.def", "reset"} << QStringList()
                                           << QStringList();
    // Asking the model to remove the server's row changes nothing; the last check of the test
    // finds ".exe" still first.
    QTest::newRow("server row untouched") << defaults << QStringList{"-.exe"} << QStringList() << QStringList();
}

void PreferenceFiltersTest::changedFormats()
{
    QFETCH(QStringList, stored);
    QFETCH(QStringList, edits);
    QFETCH(QStringList, added);
    QFETCH(QStringList, removed);
    QVERIFY(UserDatabase().updateFilterFormatItems(stored, 0));
    FilterFormatModel model(nullptr);
    for (const QString &edit : edits) {
        if (edit == QLatin1String("reset"))
            model.resetFormats();
        else if (edit.startsWith(QLatin1Char('+')))
            model.addFormat(edit.mid(1));
        else
            model.removeFormats({model.index(rowOf(&model, edit.mid(1)), 0)});
    }
    QStringList gotAdded;
    QStringList gotRemoved;
    model.changedFormats(gotAdded, gotRemoved);
    QCOMPARE(gotAdded, added);
    QCOMPARE(gotRemoved, removed);
    QCOMPARE(shownFormats(&model).first(), QStringLiteral(".exe"));
}

void PreferenceFiltersTest::saveStartsOneRun_data()
{
    QTest::addColumn<QStringList>("edits");
    QTest::addColumn<QStringList>("userRowsAfter");
    // The number of filter list requests expected after closing, which stands for the number of
    // sync runs.
    QTest::addColumn<int>("runs");
    QTest::newRow("added") << QStringList{".abc"} << defaultsWith({".abc"}) << 1;
    QTest::newRow("untouched") << QStringList() << gAppIgnoredFileSuffixes() << 0;
    // The two edits cancel out, so closing must not start a run although the list was touched.
    QTest::newRow("added and deleted") << QStringList{".abc", "-"} << gAppIgnoredFileSuffixes() << 0;
}

void PreferenceFiltersTest::saveStartsOneRun()
{
    QFETCH(QStringList, edits);
    QFETCH(QStringList, userRowsAfter);
    QFETCH(int, runs);
    // init() has just waited for an idle engine, so no request of an earlier run falls into the
    // new count.
    QVERIFY(_fixture->server().resetRequestCounts());
    {
        PreferenceDesk desk;
        // Declared after the desk and so destroyed before it: the closing save happens while the
        // desk can still answer.
        PreferenceDialog dialog(nullptr);
        Ui_PreferenceDialog *form = preferenceForm(dialog);
        for (const QString &edit : edits) {
            if (edit == QLatin1String("-")) {
                // New formats go to the end, so the last row is the one just added. One server
                // row, eight defaults and ".abc" make ten rows, and the index is 9.
                const QModelIndex last = form->listView->model()->index(form->listView->model()->rowCount() - 1, 0);
                form->listView->setCurrentIndex(last);
                form->_deleteFormat->click();
            } else {
                form->lineEdit->setText(edit);
                form->_addFormat->click();
            }
        }
    }
    QCOMPARE(userRows(), userRowsAfter);
    QCOMPARE(serverRows(), QStringList{".exe"});
    SyncEngine *engine = _fixture->session()->syncEngine();
    // Waits for the run's request before the idle check, which could otherwise pass before the run
    // has begun. With no run expected there is nothing to wait for, and the pause below gives an
    // unwanted one time to show.
    if (runs)
        QTRY_COMPARE_WITH_TIMEOUT(_fixture->server().requestCount(QLatin1String(kFilterRoute)), runs, kWaitMs);
    QVERIFY(waitForIdleEngine());
    QTest::qWait(500); // a second run would have started by now
    QCOMPARE(engine->state(), SyncEngine::Finished);
    // Checked again after the pause, because the wait above ends as soon as the count is reached
    // and would miss a second request.
    QCOMPARE(_fixture->server().requestCount(QLatin1String(kFilterRoute)), runs);
}

QTEST_MAIN(PreferenceFiltersTest)
#include "tst_preferencefilters.moc"
