/*
 * Checks the list model of recent sessions against rows stored in the signed-in user's database
 * and against photo replies of a development server. Before each test the table is emptied; the
 * test then stores its rows through UserDatabase and builds a new model, which it reads back
 * through the item roles. Later changes go to the database first and reach the model by an
 * explicit reload or at the end of a photo request. A raw connection to the same file clears the
 * table, logs photo writes through a trigger and shows what is really stored. Signing in has to
 * come first, because the database path belongs to the current user.
 */
#include "RecentSessionModel.h"

#include "AppPaths.h"
#include "DemoAccounts.h"
#include "FormatHelpers.h"
#include "ItemDataRoles.h"
#include "RawDatabase.h"
#include "SessionFixture.h"
#include "UserDatabase.h"

#include <QSignalSpy>
#include <QtTest>

using namespace DemoAccounts;

namespace {

// Upper limit only; it has to exceed the 2000 ms by which senderPhotos delays a reply.
const int kWaitMs = 20000;
// Counts and queries are kept per route pattern, with a placeholder for the user id.
const QString kPhotoRoute = QStringLiteral("GET /pda/{uid}/photo/download");
const QString kRecentRoute = QStringLiteral("GET /pda/{uid}/message");

// The update time decides the place in the list. An owner also brings the circle id "0", while
// without one both stay empty. Type 0 is used for one-to-one chats, and senderPhotos uses 10 with
// an owner for a discussion.
RecentSessionRecord record(const QString &id, quint32 updateTime, const QString &photo = QString(),
                           const QString &ownerId = QString(), int type = 0)
{
    RecentSessionRecord r;
    r.session_id = id;
    r.session_name = QStringLiteral("会话%1").arg(id);
    r.session_photo = photo;
    r.owner_id = ownerId;
    r.circle_id = ownerId.isEmpty() ? QString() : QStringLiteral("0");
    r.type = type;
    r.update_time = updateTime;
    return r;
}

// Storing an id that exists already moves that session: "raise c" stores "c" again with a later
// time. A failed check returns only from this helper, so the test runs on but is marked failed.
void store(const RecentSessionRecord &r)
{
    QVERIFY(UserDatabase().addSessions(r));
}

// Sessions "a", "b", "c", newest first.
void storeThree()
{
    store(record(QStringLiteral("a"), 3000));
    store(record(QStringLiteral("b"), 2000));
    store(record(QStringLiteral("c"), 1000));
}

// Fifty sessions "s0" (newest) to "s49".
void storeFifty()
{
    // The times run from 5000 down to 4951, so "s0" is row 0 and "s49" is row 49, the last one the
    // model keeps.
    for (int i = 0; i < 50; ++i)
        store(record(QStringLiteral("s%1").arg(i), quint32(5000 - i)));
}

// Gives the ids in the model's own order, so comparing lists checks both content and sorting.
QStringList ids(const RecentSessionModel &model)
{
    QStringList result;
    for (int row = 0; row < model.rowCount(); ++row)
        result << model.index(row).data(ItemDataRole::RowId).toString();
    return result;
}

int rowOf(const RecentSessionModel &model, const QString &id)
{
    return ids(model).indexOf(id);
}

QVariantMap sessionAt(const RecentSessionModel &model, const QString &id)
{
    return model.index(rowOf(model, id)).data(ItemDataRole::RowMap).toMap();
}

// Reading the decoration can also set off the fetch of a photo, so the same call may give the
// default picture first and the fetched one later.
QImage decorationOf(const RecentSessionModel &model, const QString &id)
{
    return model.index(rowOf(model, id)).data(Qt::DecorationRole).value<QPixmap>().toImage();
}

// Scales a default picture to exactly 40 by 40, ignoring its proportions, so that it can be
// compared pixel by pixel with the model's decoration.
QImage exactly40(const QPixmap &pixmap)
{
    return pixmap.scaled(40, 40, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).toImage();
}

} // namespace

// The recent sessions of the signed-in demo user: read back from his vek.db, newest first,
// with the open session followed across reloads and sender photos fetched from a devserver.
class TestRecentSessions : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void newestFirstAtMostFifty();
    void currentRowFollowsItsSession_data();
    void currentRowFollowsItsSession();
    void senderPhotos();
    void failedPhotoRequestRebuildsRows();
    void clearUnread_data();
    void clearUnread();

private:
    // Usable only after initTestCase has opened the connection.
    RawDatabase &raw() { return *_raw; }

    SessionFixture _fixture;
    // Held by pointer because the path is known only after the sign-in. Declared after the
    // fixture, so the connection closes before the fixture is destroyed.
    std::unique_ptr<RawDatabase> _raw;
};

void TestRecentSessions::initTestCase()
{
    QVERIFY(_fixture.startServer());
    QVERIFY(_fixture.signIn(QString::fromLatin1(DemoUser), QString::fromLatin1(Password)));
    // The tests use this user's database file and paths under /pda/101, so a different account is
    // caught here at once.
    QCOMPARE(gAppCurrentUserId(), QString::fromLatin1(DemoUserId));
    // The first object creates the tables.
    UserDatabase().loadRecentSessions();
    // Opened after the tables exist, since init() deletes from one of them before the first test.
    _raw = std::make_unique<RawDatabase>(gAppUserDatabasePath());
}

// Runs before each data row as well, so the rows of a table-driven test do not see each other's
// sessions, faults or request counts.
void TestRecentSessions::init()
{
    QVERIFY(raw().exec(QStringLiteral("DELETE FROM recent_session")));
    _fixture.server().admin(QStringLiteral("fault/clear"));
    QVERIFY(_fixture.server().resetRequestCounts());
}

void TestRecentSessions::cleanup()
{
    _fixture.server().printLogTailIfTestFailed();
}

void TestRecentSessions::newestFirstAtMostFifty()
{
    // Stored oldest first, the reverse of the expected order, so a model that kept the order of
    // insertion would fail. With "1054" there are 55 sessions, of which the newest 50 remain, down
    // to "1005".
    for (int i = 0; i < 54; ++i)
        store(record(QString::number(1000 + i), quint32(1000 + i)));
    RecentSessionRecord newest = record(QStringLiteral("1054"), 1054, QString(), QString(), 0);
    newest.session_name = QStringLiteral("李四");
    newest.circle_name = QStringLiteral("研发圈");
    newest.unread = 7;
    store(newest);

    RecentSessionModel model;
    QCOMPARE(model.rowCount(), 50);
    // The list is flat: a row has no children.
    QCOMPARE(model.rowCount(model.index(0)), 0);
    QCOMPARE(ids(model).first(), QStringLiteral("1054"));
    // All times differ, so each row has to be strictly older than the one above it.
    for (int row = 1; row < model.rowCount(); ++row) {
        QVERIFY(model.index(row).data(ItemDataRole::RowMap).toMap().value(QStringLiteral("update_time")).toUInt()
                < model.index(row - 1).data(ItemDataRole::RowMap).toMap().value(QStringLiteral("update_time")).toUInt());
    }

    const QVariantMap session = model.index(0).data(ItemDataRole::RowMap).toMap();
    const QVariantMap expected{{QStringLiteral("id"), QStringLiteral("1054")},
                               {QStringLiteral("name"), QStringLiteral("李四")},
                               {QStringLiteral("photo"), QString()},
                               {QStringLiteral("owner_id"), QString()},
                               {QStringLiteral("circle_id"), QString()},
                               {QStringLiteral("circle_name"), QStringLiteral("研发圈")},
                               {QStringLiteral("unread_num"), 7},
                               {QStringLiteral("update_time"), uint(1054)},
                               {QStringLiteral("type"), 0}};
    QCOMPARE(session, expected);
    // Comparing the maps is not enough, because QVariant can treat an int and a uint of the same
    // value as equal. The types are therefore checked one by one.
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QVERIFY2(session.value(it.key()).userType() == it.value().userType(), qPrintable(it.key()));
    QCOMPARE(model.index(0).data(ItemDataRole::RowId).toString(), QStringLiteral("1054"));
    QVERIFY(!model.index(0).data(Qt::DisplayRole).isValid());
    // Row 50 is the first one past the end.
    QVERIFY(!model.index(50).data(ItemDataRole::RowMap).isValid());
}

void TestRecentSessions::currentRowFollowsItsSession_data()
{
    QTest::addColumn<bool>("fifty"); // else "a", "b", "c"
    QTest::addColumn<int>("before");
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("after");

    // "c" is open in row 2; its new time of 4000 beats the 3000 of "a" and takes it to row 0.
    QTest::newRow("reordered") << false << 2 << QStringLiteral("raise c") << 0;
    // The change touches another session and no time, so the open "b" stays in row 1.
    QTest::newRow("unchanged order") << false << 1 << QStringLiteral("unread a") << 1;
    // "s49" is open in the last row. One newer session makes it the fifty-first, so it drops out
    // and no row is current.
    QTest::newRow("pushed past fifty") << true << 49 << QStringLiteral("add newer") << -1;
    QTest::newRow("removed") << false << 1 << QStringLiteral("remove b") << -1;
    // With nothing open, a new row at the top must not turn -1 into a valid row.
    QTest::newRow("none open") << false << -1 << QStringLiteral("add newer") << -1;
}

void TestRecentSessions::currentRowFollowsItsSession()
{
    QFETCH(bool, fifty);
    QFETCH(int, before);
    QFETCH(QString, change);
    QFETCH(int, after);

    fifty ? storeFifty() : storeThree();
    RecentSessionModel model;
    model.setCurrentRow(before);
    // No stored session has this id, so it shows that a reload leaves the id alone even when the
    // current row is lost.
    model.setCurrentSessionId(QStringLiteral("open"));

    if (change == QLatin1String("raise c"))
        store(record(QStringLiteral("c"), 4000));
    else if (change == QLatin1String("unread a"))
        QVERIFY(UserDatabase().updateSession(QStringLiteral("a"), 5));
    else if (change == QLatin1String("add newer"))
        store(record(QStringLiteral("new"), 9000));
    else if (change == QLatin1String("remove b"))
        QVERIFY(UserDatabase().removeSession(QStringLiteral("b")));
    // The database has changed, but the model still holds its old rows until the reload, so this
    // is the id that was open before the change.
    const QString openId = before >= 0 ? ids(model).at(before) : QString();

    model.reloadSessions();
    QCOMPARE(model.currentRow(), after);
    if (after >= 0)
        QCOMPARE(ids(model).at(after), openId);
    QCOMPARE(model.currentSessionId(), QStringLiteral("open"));
}

// Photos of a reply go to one-to-one rows and their stored photo, once; a discussion whose id
// is a replied user's id keeps its own picture.
void TestRecentSessions::senderPhotos()
{
    DevServerProcess &server = _fixture.server();
    const QList<QVariantMap> users{
        {{QStringLiteral("id"), 150}, {QStringLiteral("name"), QStringLiteral("王小明")}, {QStringLiteral("photo"), QStringLiteral("p150")}},
        {{QStringLiteral("id"), 151}, {QStringLiteral("name"), QStringLiteral("赵小红")}, {QStringLiteral("photo"), QStringLiteral("p151")}},
    };
    // Each user needs an account and a message to 101, since the photos come with the reply that
    // lists the user's messages.
    for (QVariantMap user : users) {
        user.insert(QStringLiteral("company_id"), 1);
        const QVariantMap account{{QStringLiteral("username"), QStringLiteral("user%1").arg(user.value(QStringLiteral("id")).toInt())},
                                  {QStringLiteral("password"), QString::fromLatin1(Password)},
                                  {QStringLiteral("users"), QVariantList{user}}};
        QCOMPARE(server.admin(QStringLiteral("account"), account).value(QStringLiteral("result")).toInt(), 200);
        const QVariantMap post{{QStringLiteral("from_user_id"), user.value(QStringLiteral("id"))},
                               {QStringLiteral("user_id"), 101},
                               {QStringLiteral("content"), QStringLiteral("你好")}};
        QCOMPARE(server.admin(QStringLiteral("chat_message"), post).value(QStringLiteral("result")).toInt(), 200);
    }

    // Four cases: 150 has an outdated photo, 102 has none, 151 is a discussion that shares its id
    // with a user, and 999 is unknown to the reply.
    store(record(QStringLiteral("150"), 4000, QStringLiteral("old")));
    store(record(QStringLiteral("102"), 3000));
    store(record(QStringLiteral("151"), 2000, QString(), QStringLiteral("101"), 10));
    store(record(QStringLiteral("999"), 1000, QStringLiteral("x")));
    QVERIFY(raw().exec(QStringLiteral("CREATE TABLE IF NOT EXISTS photo_writes (session_id TEXT)")));
    QVERIFY(raw().exec(QStringLiteral("DELETE FROM photo_writes")));
    // Such a trigger fires whenever an UPDATE sets the column, even to the value it had. It
    // therefore also catches needless writes, which comparing the stored values would miss.
    QVERIFY(raw().exec(QStringLiteral("CREATE TRIGGER IF NOT EXISTS photo_written AFTER UPDATE OF session_photo ON recent_session"
                                      " BEGIN INSERT INTO photo_writes VALUES (new.session_id); END")));

    RecentSessionModel model;
    QSignalSpy finished(&model, &RecentSessionModel::modelDidFinishLoad);
    // A second ask while the first is on its way sends nothing.
    server.admin(QStringLiteral("fault"), {{QStringLiteral("path"), QStringLiteral("/pda/101/message")},
                                           {QStringLiteral("delay_ms"), 2000}});
    // The reply is held back for 2000 ms, so the second call below surely falls into the running
    // request.
    model.refreshSenderPhotos(0);
    QVERIFY(model.isLoading());
    model.refreshSenderPhotos(0);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWaitMs);
    QCOMPARE(server.requestCount(kRecentRoute), 1);

    QCOMPARE(sessionAt(model, QStringLiteral("150")).value(QStringLiteral("photo")).toString(), QStringLiteral("p150"));
    // The new photo has to be in the database too, not only in the model's row.
    QCOMPARE(raw().rows(QStringLiteral("SELECT session_photo FROM recent_session WHERE session_id = '150'")),
             QStringList{QStringLiteral("p150")});
    // 102's photo is equal, 151 is a discussion, 999 is not in the reply.
    QCOMPARE(raw().rows(QStringLiteral("SELECT session_id FROM photo_writes")), QStringList{QStringLiteral("150")});
    QCOMPARE(sessionAt(model, QStringLiteral("151")).value(QStringLiteral("photo")).toString(), QString());
    QCOMPARE(sessionAt(model, QStringLiteral("999")).value(QStringLiteral("photo")).toString(), QStringLiteral("x"));

    // Dropped before the raw UPDATE below, which sets the same column and would be logged as well.
    QVERIFY(raw().exec(QStringLiteral("DROP TRIGGER photo_written")));

    // Even with a photo value stored, a discussion never shows a person's picture.
    QVERIFY(raw().exec(QStringLiteral("UPDATE recent_session SET session_photo = 'p151' WHERE session_id = '151'")));
    // The raw UPDATE went past the model, so it has to read the rows again to see the value.
    model.reloadSessions();
    const QImage discussionPicture = exactly40(gAppDefaultDiscussionPixmap());
    // Two null images compare equal, so without this check a missing picture would pass the next
    // comparison.
    QVERIFY(!discussionPicture.isNull());
    QCOMPARE(decorationOf(model, QStringLiteral("151")), discussionPicture);
    // An empty photo loads nothing: the default picture at once.
    const QImage defaultPicture = exactly40(gAppDefaultUserPixmap());
    QCOMPARE(decorationOf(model, QStringLiteral("102")), defaultPicture);
    // The fetched avatar replaces the default once it arrives.
    QCOMPARE(decorationOf(model, QStringLiteral("150")), defaultPicture);
    // Polls the decoration until the photo has arrived.
    QTRY_VERIFY_WITH_TIMEOUT(decorationOf(model, QStringLiteral("150")) != defaultPicture, kWaitMs);
    QCOMPARE(decorationOf(model, QStringLiteral("150")).size(), QSize(40, 40));
    const QStringList photoQueries = server.requestQueries(kPhotoRoute);
    QVERIFY2(photoQueries.contains(QStringLiteral("obj_id=150&p=p150&size=40X40&type=1")), qPrintable(photoQueries.join(' ')));
    // Neither the discussion nor the session without a photo may cost a request, even though 151
    // has a photo value stored by now.
    for (const QString &query : photoQueries) {
        QVERIFY2(!query.contains(QStringLiteral("obj_id=151")), qPrintable(query));
        QVERIFY2(!query.contains(QStringLiteral("obj_id=102")), qPrintable(query));
    }
}

void TestRecentSessions::failedPhotoRequestRebuildsRows()
{
    store(record(QStringLiteral("150"), 2000, QStringLiteral("kept")));
    RecentSessionModel model;
    // Fixes the starting point: "102", stored next, is unknown to the model until it rebuilds its
    // rows.
    QCOMPARE(ids(model), QStringList{QStringLiteral("150")});
    store(record(QStringLiteral("102"), 3000));
    _fixture.server().admin(QStringLiteral("fault"), {{QStringLiteral("path"), QStringLiteral("/pda/101/message")},
                                                      {QStringLiteral("result"), 500}});
    QSignalSpy failed(&model, &RecentSessionModel::modelDidFailLoad);
    model.refreshSenderPhotos(0);
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, kWaitMs);
    // The failed request still ends in a fresh read of the database, which brings in "102" above
    // "150" because 3000 is later than 2000.
    QCOMPARE(ids(model), (QStringList{QStringLiteral("102"), QStringLiteral("150")}));
    QCOMPARE(sessionAt(model, QStringLiteral("150")).value(QStringLiteral("photo")).toString(), QStringLiteral("kept"));
    // A model left in the loading state would ignore the next refresh, as senderPhotos shows for a
    // second call.
    QVERIFY(!model.isLoading());
}

void TestRecentSessions::clearUnread_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("changed");
    // -1 and 3 are the values just outside the valid rows 0 to 2; both have to be ignored without
    // a signal.
    QTest::newRow("-1") << -1 << false;
    QTest::newRow("row count") << 3 << false;
    QTest::newRow("first") << 0 << true;
    QTest::newRow("last") << 2 << true;
}

void TestRecentSessions::clearUnread()
{
    QFETCH(int, row);
    QFETCH(bool, changed);
    // Row i holds session 200 + i with 4 + i unread, so each row can be told apart by its count.
    for (int i = 0; i < 3; ++i) {
        RecentSessionRecord r = record(QString::number(200 + i), quint32(3000 - i));
        r.unread = 4 + i;
        store(r);
    }
    RecentSessionModel model;
    QCOMPARE(model.rowCount(), 3);
    // Created after the model has loaded, so only the signals of clearUnread are counted.
    QSignalSpy dataChanged(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

    model.clearUnread(row);

    QCOMPARE(dataChanged.count(), changed ? 1 : 0);
    // A reset would make attached views drop their selection and scroll position for a change in
    // one row.
    QCOMPARE(reset.count(), 0);
    if (changed) {
        // First and last index are the same, so just this row is repainted.
        QCOMPARE(dataChanged.first().at(0).toModelIndex(), model.index(row));
        QCOMPARE(dataChanged.first().at(1).toModelIndex(), model.index(row));
    }
    for (int i = 0; i < 3; ++i) {
        const int unread = model.index(i).data(ItemDataRole::RowMap).toMap().value(QStringLiteral("unread_num")).toInt();
        // For row 2 the counts must be 4, 5 and 0; for an ignored row they stay 4, 5 and 6.
        QCOMPARE(unread, changed && i == row ? 0 : 4 + i);
    }
    // The database is the caller's business.
    QCOMPARE(raw().rows(QStringLiteral("SELECT unread FROM recent_session ORDER BY update_time DESC")),
             (QStringList{QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6")}));
}

// The model hands out pixmaps, which need a GUI application object, and this main creates one. The
// moc include follows because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestRecentSessions)
#include "tst_recentsessions.moc"
