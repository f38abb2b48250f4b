/*
 * Exercises the list, table and tree models and the image loading classes against a local HTTP
 * server that gives canned replies. The small models defined first do what a client model would:
 * build a request, start it, and turn the reply into rows. The tests then check rows, signals and
 * what reached the server. A held reply keeps a load running for as long as a test needs it, so
 * each test sets the response for a path before it triggers the request. A fresh server and
 * request queue are set up around each test, which lets request, held and aborted counts start
 * from zero.
 */
#include "APPJSONResponseHandler.h"
#include "AbstractHTTPRequestListModel.h"
#include "AbstractHTTPRequestTableModel.h"
#include "AbstractHTTPRequestTreeItem.h"
#include "AbstractTreeModel.h"
#include "AppSettings.h"
#include "HTTPCache.h"
#include "HTTPImageLoader.h"
#include "HTTPPixmapLabel.h"
#include "HTTPPixmapProxyCache.h"
#include "HTTPRequest.h"
#include "HTTPRequestQueue.h"
#include "NetTestEnvironment.h"
#include "ServerUrl.h"
#include "TestHttpServer.h"

#include <QBuffer>
#include <QImage>
#include <QJsonDocument>
#include <QtTest>

#include <memory>

namespace {

// Both PagedListModel and LoadingNode ask for this path, so one setResponse() call serves either.
const QByteArray kListPath = "/pda/1001/links";
const QByteArray kPhotoPath = "/pda/1001/photo/download";

// Builds the JSON body of one list page. A row's order_id is its name with "o-" in front, so a
// test can predict the next request: after page({"a", "b"}, true) the next page must be asked for
// with order_id=o-b.
QByteArray page(const QStringList &names, bool hasNextPage)
{
    QVariantList list;
    for (const QString &name : names)
        list << QVariantMap{{"name", name}, {"order_id", QString(QStringLiteral("o-") + name)}};
    return QJsonDocument::fromVariant(QVariantMap{{"result", 200}, {"list", list}, {"has_next_page", hasNextPage}})
        .toJson(QJsonDocument::Compact);
}

// Encodes a filled image as PNG in memory. The sizes are small and unlike the ones asked for or
// used as placeholders, so a test can tell from the size alone which picture it got.
CannedResponse pngResponse(int width = 6, int height = 4)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    CannedResponse response;
    response.headers << qMakePair(QByteArray("Content-Type"), QByteArray("image/png"));
    response.body = bytes;
    return response;
}

// A paged list in the way the client's paged models page: a first page asks with order_id
// "-1", a next page with the last row's order_id, while "has_next_page" was true; the
// request's tag tells a first page (0) from a next one (1).
class PagedListModel : public AbstractHTTPRequestListModel
{
public:
    // Public so that tests can fill rows directly, without a request and without model signals.
    QVariantList rows;
    // Starts false, so load(true) does nothing until a first page has said there is more.
    bool hasNextPage = false;
    // The order_id of the last row held; start() sends it when appending.
    QString lastOrderId;

    void load(bool append) override
    {
        // An append needs a known next page, a first page only an idle model. Returning before the
        // base class call means a refused load emits no start signal.
        if (isLoading() || (append && !hasNextPage))
            return;
        AbstractHTTPRequestListModel::load(append);
        start(append);
    }

    // Starts from the first page whatever is running: the newer list replaces the older.
    void search()
    {
        // Skips the isLoading() check that load() makes, which is what lets a second request start
        // while the first is still unanswered.
        AbstractHTTPRequestListModel::load(false);
        start(false);
    }

    QStringList names() const
    {
        QStringList result;
        for (const QVariant &row : rows)
            result << row.toMap().value(QStringLiteral("name")).toString();
        return result;
    }

    // Rows have no children of their own, so a valid parent gives 0 and the list stays flat.
    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : rows.size();
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || role != Qt::DisplayRole)
            return QVariant();
        return rows.value(index.row()).toMap().value(QStringLiteral("name"));
    }

    // Prepending one by one reverses the order: a count of 2 puts "new1" above "new0". The count
    // must be at least 1, since 0 would announce the range 0 to -1. The begin and end calls let
    // persistent indexes move down with their rows.
    void insertAtTop(int count)
    {
        beginInsertRows(QModelIndex(), 0, count - 1);
        for (int i = 0; i < count; ++i)
            rows.prepend(QVariantMap{{"name", QStringLiteral("new%1").arg(i)}});
        endInsertRows();
    }

    // Announces a reset but leaves the rows as they are. Persistent indexes become invalid all the
    // same, which is the effect the image test needs.
    void resetRows()
    {
        beginResetModel();
        endResetModel();
    }

protected:
    // Puts the reply into the rows and only then hands on to the base class, when rows,
    // hasNextPage and lastOrderId all describe the new page.
    void requestDidFinishLoad(const HTTPRequestSP &request) override
    {
        const auto *handler = qobject_cast<JSONResponseHandler *>(request->responseHandler.data());
        // With another kind of handler the reply is an empty map; a first page then clears the
        // rows and turns hasNextPage off.
        const QVariantMap reply = handler ? handler->json().toMap() : QVariantMap();
        const QVariantList list = reply.value(QStringLiteral("list")).toList();
        // The tag was set in start(): 1 means append. A request without userInfo counts as a first
        // page and replaces the rows.
        if (request->userInfo && request->userInfo->info().toInt() == 1) {
            // An empty page must not be announced: with 2 rows held, the range would run from 2 to
            // 1, which beginInsertRows() does not accept.
            if (!list.isEmpty()) {
                // With "a" and "b" held and "c" arriving, the new range is 2 to 2.
                beginInsertRows(QModelIndex(), rows.size(), rows.size() + list.size() - 1);
                rows += list;
                endInsertRows();
            }
        } else {
            beginResetModel();
            rows = list;
            endResetModel();
        }
        // A reply without the key reads as false, so paging stops there.
        hasNextPage = reply.value(QStringLiteral("has_next_page")).toBool();
        // constLast() needs a non-empty list. When there are no rows lastOrderId keeps its old
        // value, which is harmless to a first page because that one sends "-1".
        if (!rows.isEmpty())
            lastOrderId = rows.constLast().toMap().value(QStringLiteral("order_id")).toString();
        AbstractHTTPRequestListModel::requestDidFinishLoad(request);
    }

private:
    // Sends the request for one page. Everything on it, above all the handler and the tag that
    // requestDidFinishLoad() reads back, is set before start().
    void start(bool append)
    {
        // The two-argument arg() fills both places in one pass, so a percent sign inside an
        // order_id is not taken for a place marker.
        const QString path = QStringLiteral("%1?order_id=%2&page_size=2")
                                 .arg(QString::fromLatin1(kListPath), append ? lastOrderId : QStringLiteral("-1"));
        auto *request = new HTTPRequest(path, delegate());
        request->responseHandler = HTTPResponseHandlerSP(new APPJSONResponseHandler);
        request->setCachePolicy(0);
        request->userInfo = HTTPUserInfo::create(append ? 1 : 0);
        request->start();
    }
};

// A table of three fixed columns whose row count a test sets by hand; it shows that hasChildren()
// follows the row count.
class GridModel : public AbstractHTTPRequestTableModel
{
public:
    int rows = 0;
    int rowCount(const QModelIndex & = QModelIndex()) const override { return rows; }
    int columnCount(const QModelIndex & = QModelIndex()) const override { return 3; }
    QVariant data(const QModelIndex &, int) const override { return QVariant(); }
};

// A node that lists its children with a request of its own.
class LoadingNode : public AbstractHTTPRequestTreeItem
{
public:
    using AbstractHTTPRequestTreeItem::AbstractHTTPRequestTreeItem;
    // Static, so the count can still be read after the nodes that raised it have been deleted. A
    // test has to set it to 0 before use.
    static int signalsHeard;

    // The second argument is not used. The reply makes no child nodes; the node merely counts that
    // it was told.
    void load(int cachePolicy, int) override
    {
        auto *request = new HTTPRequest(QString::fromLatin1(kListPath), delegate());
        request->responseHandler = HTTPResponseHandlerSP(new APPJSONResponseHandler);
        request->setCachePolicy(cachePolicy);
        request->start();
    }

protected:
    void requestDidFinishLoad(const HTTPRequestSP &request) override
    {
        ++signalsHeard;
        AbstractHTTPRequestTreeItem::requestDidFinishLoad(request);
    }
    void requestDidCancelLoad(const HTTPRequestSP &request) override
    {
        ++signalsHeard;
        AbstractHTTPRequestTreeItem::requestDidCancelLoad(request);
    }
};
int LoadingNode::signalsHeard = 0;

// A two-level tree of fixed names. The upper nodes are LoadingNodes and can send requests; the
// leaves are plain items.
class NameTreeModel : public AbstractTreeModel
{
public:
    // "A" with "a1", "a2"; "B" with "b1" under a root; or no root at all.
    explicit NameTreeModel(bool withRoot = true)
    {
        if (!withRoot)
            return;
        _rootItem = new AbstractHTTPRequestTreeItem(QVariant());
        for (const QStringList &branch : {QStringList{"A", "a1", "a2"}, QStringList{"B", "b1"}}) {
            // Giving the parent to the constructor does not list the item there; appendChild() has
            // to follow, or the item's row() is -1.
            auto *top = new LoadingNode(branch.first(), _rootItem);
            _rootItem->appendChild(top);
            for (const QString &leaf : branch.mid(1))
                top->appendChild(new AbstractHTTPRequestTreeItem(leaf, top));
        }
    }
    AbstractHTTPRequestTreeItem *root() const { return _rootItem; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        // itemOf() is reached only with a valid index; an invalid one gives an empty value here.
        return index.isValid() && role == Qt::DisplayRole ? itemOf(index)->data(index.column()) : QVariant();
    }
};

// Walks down from the invisible root, one row number per level, in column 0. {0, 1} goes to "A"
// and then to its second child "a2"; an empty path gives the invalid index that stands for the
// root.
QModelIndex indexByPath(const QAbstractItemModel &model, const QList<int> &path)
{
    QModelIndex index;
    for (int row : path)
        index = model.index(row, 0, index);
    return index;
}

} // namespace

class TestRequestModels : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void pagesFirstNextAndReload();
    void askingAgainWhileLoadingSendsNothing();
    void answerToASupersededLoadIsDropped();
    void failureKeepsRowsAndCancelReports();
    void destroyedWhileLoadingCancelsQuietly();
    void flatModelShapes();

    // Qt Test pairs a slot with the one of the same name plus "_data" and runs it once per row of
    // that table.
    void photoPath_data();
    void photoPath();
    void oneRequestPerImageAndCacheHit();
    void rowsInsertedAboveALoadingImage();
    void resetForgetsLoadingImages();
    void imageLoaderUrlChanges();
    void failedImageIsTriedAgain();
    void pixmapLabel();

    void treeShape_data();
    void treeShape();
    void treeChildrenEdits();
    void treeWithoutRoot();
    void deletingTheTreeCancelsNodeRequests();

private:
    NetTestEnvironment _environment;
    std::unique_ptr<TestHttpServer> _server;
};

// The server listens before its host is read and made the server host, so relative paths in the
// tests lead to this server. The new shared queue carries nothing over from the test before.
void TestRequestModels::init()
{
    _server = std::make_unique<TestHttpServer>();
    QVERIFY(_server->listen());
    gAppSetServerHost(_server->host());
    HTTPRequestQueue::setSharedInstance(new HTTPRequestQueue);
}

// The queue is replaced while the server still exists; only then is the server taken down.
void TestRequestModels::cleanup()
{
    HTTPRequestQueue::setSharedInstance(nullptr);
    _server.reset();
}

// Follows the paging parameters through a first page, a next page and a reload, with the spies in
// place before the first load because the start signal comes from within load().
void TestRequestModels::pagesFirstNextAndReload()
{
    PagedListModel model;
    QSignalSpy started(&model, &AbstractHTTPRequestItemModel::modelDidStartLoad);
    QSignalSpy finished(&model, &AbstractHTTPRequestItemModel::modelDidFinishLoad);

    _server->setResponse(kListPath, CannedResponse::json(page({"a", "b"}, true)));
    model.load(false);
    QVERIFY(model.isLoading());
    QCOMPARE(started.count(), 1);
    QVERIFY(finished.wait());
    QVERIFY(!model.isLoading());
    QCOMPARE(model.names(), (QStringList{"a", "b"}));
    QCOMPARE(_server->requests().last().target, QByteArray(kListPath + "?order_id=-1&page_size=2"));
    QCOMPARE(finished.last().first().value<AbstractHTTPRequestItemModelWP>().data(), &model);

    _server->setResponse(kListPath, CannedResponse::json(page({"c"}, false)));
    model.load(true);
    QVERIFY(finished.wait());
    QCOMPARE(model.names(), (QStringList{"a", "b", "c"}));
    // "o-b" is the order_id of the last row of the first page, kept in lastOrderId.
    QCOMPARE(_server->requests().last().target, QByteArray(kListPath + "?order_id=o-b&page_size=2"));

    // No next page is asked for once the server said there is none.
    model.load(true);
    // The page with "c" set hasNextPage to false, so load() returned before the base class call.
    QVERIFY(!model.isLoading());
    QCOMPARE(_server->requestCount(), 2);

    // A reload replaces the rows.
    _server->setResponse(kListPath, CannedResponse::json(page({"x"}, true)));
    model.load(false);
    QVERIFY(finished.wait());
    QCOMPARE(model.names(), QStringList{"x"});
    QVERIFY(model.hasNextPage);
    // Of the four load() calls the refused one raised no start signal, hence 3.
    QCOMPARE(started.count(), 3);
    QCOMPARE(finished.count(), 3);
}

void TestRequestModels::askingAgainWhileLoadingSendsNothing()
{
    PagedListModel model;
    QSignalSpy finished(&model, &AbstractHTTPRequestItemModel::modelDidFinishLoad);
    // The held reply keeps the model loading while the next two calls come in.
    _server->setResponse(kListPath, CannedResponse::json(page({"a"}, true)).held());
    model.load(false);
    QTRY_COMPARE(_server->heldCount(), 1);
    model.load(false);
    model.load(true);
    _server->releaseAll();
    QVERIFY(finished.wait());
    QCOMPARE(_server->requestCount(), 1);
    QCOMPARE(model.names(), QStringList{"a"});
}

void TestRequestModels::answerToASupersededLoadIsDropped()
{
    PagedListModel model;
    QSignalSpy finished(&model, &AbstractHTTPRequestItemModel::modelDidFinishLoad);
    QSignalSpy cancelled(&model, &AbstractHTTPRequestItemModel::modelDidCancelLoad);
    _server->setResponse(kListPath, CannedResponse::json(page({"old"}, false)).held());
    model.load(false);
    QTRY_COMPARE(_server->heldCount(), 1);

    // Set while the first request is still held: the new response answers the second request, and
    // the held "old" one is never released.
    _server->setResponse(kListPath, CannedResponse::json(page({"new"}, false)));
    model.search();
    QVERIFY(finished.wait());
    QCOMPARE(model.names(), QStringList{"new"});

    // The older call was dropped on the wire: no answer of it can reach the rows.
    QTRY_COMPARE(_server->abortedCount(), 1);
    QCOMPARE(model.names(), QStringList{"new"});
    QCOMPARE(finished.count(), 1);
    // Being replaced is not reported as a cancel; a listener hears a single finish for the two
    // loads.
    QCOMPARE(cancelled.count(), 0);
    QVERIFY(!model.isLoading());
}

// A failed or cancelled next page must leave the rows and the paging state usable, and each
// outcome has its own signal.
void TestRequestModels::failureKeepsRowsAndCancelReports()
{
    PagedListModel model;
    QSignalSpy finished(&model, &AbstractHTTPRequestItemModel::modelDidFinishLoad);
    QSignalSpy failed(&model, &AbstractHTTPRequestItemModel::modelDidFailLoad);
    QSignalSpy cancelled(&model, &AbstractHTTPRequestItemModel::modelDidCancelLoad);
    _server->setResponse(kListPath, CannedResponse::json(page({"a", "b"}, true)));
    model.load(false);
    QVERIFY(finished.wait());

    _server->setResponse(kListPath, CannedResponse::json("{\"result\":500,\"message\":\"busy\"}"));
    model.load(true);
    QVERIFY(failed.wait());
    // The expected error code is the "result" value in the body.
    QCOMPARE(failed.last().at(1).value<HTTPErrorSP>()->code(), 500);
    QCOMPARE(model.names(), (QStringList{"a", "b"}));
    QVERIFY(!model.isLoading());

    model.cancel(); // idle: nothing
    QCOMPARE(cancelled.count(), 0);
    _server->setResponse(kListPath, CannedResponse::json(page({"c"}, false)).held());
    // The failure did not touch hasNextPage, still true from the first page, so this append gets
    // past the check in load().
    model.load(true);
    QVERIFY(model.isLoading());
    model.cancel();
    // Checked with no wait in between: cancel() emits its signal before it returns.
    QCOMPARE(cancelled.count(), 1);
    QVERIFY(!model.isLoading());
    QCOMPARE(model.names(), (QStringList{"a", "b"}));
}

// Deleting a loading model must drop the request on the wire without calling listeners.
void TestRequestModels::destroyedWhileLoadingCancelsQuietly()
{
    auto model = std::make_unique<PagedListModel>();
    int heard = 0;
    connect(model.get(), &AbstractHTTPRequestItemModel::modelDidCancelLoad, this, [&] { ++heard; });
    connect(model.get(), &AbstractHTTPRequestItemModel::modelDidFinishLoad, this, [&] { ++heard; });
    _server->setResponse(kListPath, CannedResponse::json(page({"a"}, false)).held());
    model->load(false);
    QTRY_COMPARE(_server->heldCount(), 1);
    model.reset();
    // Waiting for the abort runs the event loop, which gives a late signal its chance to arrive
    // before the count is checked.
    QTRY_COMPARE(_server->abortedCount(), 1);
    QCOMPARE(heard, 0);
}

void TestRequestModels::flatModelShapes()
{
    PagedListModel list;
    list.rows = {QVariantMap{{"name", "a"}}, QVariantMap{{"name", "b"}}};
    QCOMPARE(list.columnCount(), 1);
    const QModelIndex row = list.index(1);
    QVERIFY(row.isValid());
    QCOMPARE(list.columnCount(row), 0);
    QVERIFY(!list.parent(row).isValid());
    // Two rows make 0 and 1 the valid ones; column 1 is out of range as well, as a list has one
    // column.
    QVERIFY(!list.index(2).isValid());
    QVERIFY(!list.index(0, 1).isValid());
    QVERIFY(list.hasChildren());
    QVERIFY(!list.hasChildren(row));

    GridModel table;
    QVERIFY(!table.hasChildren());
    table.rows = 2;
    QVERIFY(table.hasChildren());
    QVERIFY(table.index(1, 2).isValid());
    // Columns 0 to 2 exist, so 3 is the first one outside.
    QVERIFY(!table.index(1, 3).isValid());
    QVERIFY(!table.parent(table.index(1, 2)).isValid());

}

// The expected paths fix the order of the parameters and the capital X in the size, and show that
// an invalid size or an empty p is left out altogether.
void TestRequestModels::photoPath_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("p");
    QTest::addColumn<QString>("path");
    QTest::newRow("sized") << 1 << "25" << QSize(48, 48) << ""
                           << "/pda/1001/photo/download?type=1&obj_id=25&size=48X48";
    QTest::newRow("sized, with p") << 2 << "25" << QSize(30, 20) << "st1"
                                   << "/pda/1001/photo/download?type=2&obj_id=25&size=30X20&p=st1";
    QTest::newRow("no size") << 1 << "9" << QSize() << "s" << "/pda/1001/photo/download?type=1&obj_id=9&p=s";
    // "&" and "=" inside a value become %26 and %3D. Unencoded, the p of this row would add a
    // second size parameter to the query.
    QTest::newRow("id and p encoded") << 1 << "a&b=c" << QSize() << "x&size=1X1"
                                      << "/pda/1001/photo/download?type=1&obj_id=a%26b%3Dc&p=x%26size%3D1X1";
}

void TestRequestModels::photoPath()
{
    QFETCH(int, type);
    QFETCH(QString, id);
    QFETCH(QSize, size);
    QFETCH(QString, p);
    QFETCH(QString, path);
    QCOMPARE(AbstractHTTPRequestItemModel::photoPath(type, id, size, p), path);
}

// Rows that want the same picture share one request. The image tests each use obj_id values of
// their own, so a picture left in the shared HTTPCache by one test does not answer the request of
// another.
void TestRequestModels::oneRequestPerImageAndCacheHit()
{
    PagedListModel model;
    model.rows = {QVariantMap{{"name", "a"}}, QVariantMap{{"name", "b"}}, QVariantMap{{"name", "c"}}};
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    _server->setResponse(kPhotoPath, pngResponse().held());

    QVERIFY(model.pixmapForUrl(1, QStringLiteral("u101"), model.index(0), QSize(48, 48), QString(), true).isNull());
    QCOMPARE(_server->requestCount(), 0); // requireP and no p: nothing asked

    QVERIFY(model.pixmapForUrl(1, QStringLiteral("u101"), model.index(0), QSize(48, 48), QString(), false).isNull());
    // Row 1 asks while row 0's request is unanswered; it joins that request and becomes the row to
    // repaint.
    QVERIFY(model.pixmapForUrl(1, QStringLiteral("u101"), model.index(1), QSize(48, 48), QString(), false).isNull());
    QTRY_COMPARE(_server->heldCount(), 1);
    QCOMPARE(_server->requests().first().target,
             QByteArray("/pda/1001/photo/download?type=1&obj_id=u101&size=48X48"));

    _server->releaseAll();
    QVERIFY(changed.wait());
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().at(0).toModelIndex().row(), 1); // the row that asked last
    // Row 2 never asked before, yet gets the picture at once and without a request. The size is
    // that of the served image, 6 by 4, not the 48 by 48 in the path.
    const QPixmap image =
        model.pixmapForUrl(1, QStringLiteral("u101"), model.index(2), QSize(48, 48), QString(), false);
    QCOMPARE(image.size(), QSize(6, 4));
    QCOMPARE(_server->requestCount(), 1);
}

// The row to repaint must follow the data: "b" asks as row 1, two rows go in above it, and the
// repaint has to name row 3.
void TestRequestModels::rowsInsertedAboveALoadingImage()
{
    PagedListModel model;
    model.rows = {QVariantMap{{"name", "a"}}, QVariantMap{{"name", "b"}}};
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    _server->setResponse(kPhotoPath, pngResponse().held());
    QVERIFY(model.pixmapForUrl(1, QStringLiteral("u202"), model.index(1), QSize(), QString(), false).isNull());
    QTRY_COMPARE(_server->heldCount(), 1);
    model.insertAtTop(2);
    _server->releaseAll();
    QVERIFY(changed.wait());
    QCOMPARE(changed.first().at(0).toModelIndex().row(), 3);
    QCOMPARE(model.data(changed.first().at(0).toModelIndex(), Qt::DisplayRole).toString(), QStringLiteral("b"));
}

void TestRequestModels::resetForgetsLoadingImages()
{
    PagedListModel model;
    model.rows = {QVariantMap{{"name", "a"}}};
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    _server->setResponse(kPhotoPath, pngResponse().held());
    QVERIFY(model.pixmapForUrl(1, QStringLiteral("u303"), model.index(0), QSize(), QString(), false).isNull());
    QTRY_COMPARE(_server->heldCount(), 1);
    // The reset comes while the image is still on its way, so the row that asked no longer has a
    // valid position to repaint.
    model.resetRows();
    _server->releaseAll();
    // The reply has been taken in (the response handler keeps small images) and repaints nothing.
    const QString url =
        gAppServerUrl(AbstractHTTPRequestItemModel::photoPath(1, QStringLiteral("u303"), QSize(), QString()));
    // The cache is keyed by the full server URL, not the bare path. Waiting for the picture to be
    // there matters: without it, a count of 0 could just mean that the reply had not arrived yet.
    QTRY_VERIFY(HTTPCache::sharedInstance()->hasPixmap(url));
    QCOMPARE(changed.count(), 0);

    // The row's next request loads the image again.
    _server->setResponse(kPhotoPath, pngResponse());
    model.pixmapForUrl(1, QStringLiteral("u303"), model.index(0), QSize(), QString(), false);
    // Each try asks the model again, until the picture is in.
    QTRY_VERIFY(!model.pixmapForUrl(1, QStringLiteral("u303"), model.index(0), QSize(), QString(), false).isNull());
    QVERIFY(changed.count() >= 1);
}

void TestRequestModels::imageLoaderUrlChanges()
{
    // Placeholder and replies have different sizes, 3, 8 and 5, so the size tells which one the
    // loader shows.
    const QPixmap placeholder(3, 3);
    const HTTPImageLoaderSP loader = HTTPImageLoader::create(placeholder, QString());
    QSignalSpy loaded(loader.data(), &HTTPImageLoader::imageDidLoaded);
    QSignalSpy cancelled(loader.data(), &HTTPImageLoader::imageDidCancelLoad);
    QCOMPARE(loader->pixmap().size(), QSize(3, 3));

    _server->setResponse(kPhotoPath, pngResponse(8, 8));
    const QString first = _server->url(QString::fromLatin1(kPhotoPath) + "?type=1&obj_id=l1");
    loader->setUrl(first);
    QVERIFY(loaded.wait());
    QCOMPARE(loader->pixmap().size(), QSize(8, 8));
    QCOMPARE(loaded.last().first().value<HTTPImageLoaderSP>(), loader);

    // The same URL again: answered at once, nothing sent.
    const int sent = _server->requestCount();
    loader->setUrl(first);
    // No wait here: the second signal comes from within setUrl().
    QCOMPARE(loaded.count(), 2);
    QCOMPARE(_server->requestCount(), sent);

    // A new URL while loading cancels the running load first.
    _server->setResponse(kPhotoPath, pngResponse(5, 5).held());
    loader->setUrl(_server->url(QString::fromLatin1(kPhotoPath) + "?type=1&obj_id=l2"));
    QVERIFY(loader->isLoading());
    QTRY_COMPARE(_server->heldCount(), 1);
    loader->setUrl(_server->url(QString::fromLatin1(kPhotoPath) + "?type=1&obj_id=l3"));
    // The cancel of the old load is reported within setUrl(), and by the time it returns the
    // loader is already loading the new URL.
    QCOMPARE(cancelled.count(), 1);
    QVERIFY(loader->isLoading());
    QTRY_COMPARE(_server->abortedCount(), 1);
    // Two more requests in total: the one for l2, which was aborted, and the one for l3.
    QTRY_COMPARE(_server->requestCount(), sent + 2);
    QVERIFY(_server->requests().last().target.endsWith("obj_id=l3"));

    // An empty URL shows the placeholder and cancels what runs.
    loader->setUrl(QString());
    QCOMPARE(cancelled.count(), 2);
    QVERIFY(!loader->isLoading());
    QCOMPARE(loader->pixmap().size(), QSize(3, 3));
    QTRY_COMPARE(_server->abortedCount(), 2);
    QCOMPARE(_server->requestCount(), sent + 2);
}

// isHeld() covers a URL that is loading or loaded, hasPixmap() only a loaded one. A failure must
// end the hold, or load() would go on treating the URL as pending and never ask again.
void TestRequestModels::failedImageIsTriedAgain()
{
    HTTPPixmapProxyCache cache;
    QSignalSpy loaded(&cache, &HTTPPixmapProxyCache::urlImageDidLoaded);
    const QString url = QString::fromLatin1(kPhotoPath) + QStringLiteral("?type=1&obj_id=f1");
    // The reply arrives normally but cannot be decoded, so the failure lies in the picture and not
    // in the transfer.
    CannedResponse broken;
    broken.body = "not an image";
    _server->setResponse(kPhotoPath, broken);
    cache.load(url);
    QVERIFY(cache.isHeld(url));
    QVERIFY(!cache.hasPixmap(url));
    QTRY_VERIFY(!cache.isHeld(url));
    QCOMPARE(_server->requestCount(), 1);
    QVERIFY(cache.pixmap(url).isNull());

    _server->setResponse(kPhotoPath, pngResponse());
    cache.load(url);
    cache.load(url); // pending: nothing more
    QVERIFY(loaded.wait());
    QCOMPARE(loaded.first().first().toString(), url);
    // One request for the broken reply and one for the good one; the repeated load() added none.
    QCOMPARE(_server->requestCount(), 2);
    QVERIFY(cache.hasPixmap(url));
    cache.load(url); // loaded: nothing more
    QCOMPARE(_server->requestCount(), 2);
    cache.clear();
    QVERIFY(!cache.isHeld(url));
}

void TestRequestModels::pixmapLabel()
{
    _server->setResponse(kPhotoPath, pngResponse(10, 10));
    HTTPPixmapLabel unsized;
    unsized.setDefaultPixmap(QPixmap(4, 4));
    QCOMPARE(unsized.pixmap(Qt::ReturnByValue).size(), QSize(4, 4));
    unsized.setUrl(QString::fromLatin1(kPhotoPath) + QStringLiteral("?type=1&obj_id=p1"));
    QTRY_COMPARE(_server->requestCount(), 1);
    // With no image size set, the label is expected to end with a null pixmap: neither the 10 by
    // 10 reply nor the default one remains.
    QTRY_VERIFY(unsized.pixmap(Qt::ReturnByValue).isNull());

    HTTPPixmapLabel sized;
    // Set so that the last check can show the style sheet is cleared once the picture is in.
    sized.setStyleSheet(QStringLiteral("border: 1px solid red;"));
    sized.setImageSize(QSize(30, 20));
    sized.setUrl(QString::fromLatin1(kPhotoPath) + QStringLiteral("?type=1&obj_id=p2"));
    QTRY_VERIFY(!sized.pixmap(Qt::ReturnByValue).isNull());
    // The square 10 by 10 reply fills the full 30 by 20, so the aspect ratio is not kept.
    QCOMPARE(sized.pixmap(Qt::ReturnByValue).size(), QSize(30, 20));
    QCOMPARE(sized.styleSheet(), QString());
}

// Paths are row numbers from the top, as indexByPath() takes them. Depth counts from the root at
// 0, which puts "A" at 1 and "a1" at 2.
void TestRequestModels::treeShape_data()
{
    QTest::addColumn<QList<int>>("path");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QList<int>>("parentPath"); // empty: the invisible root
    QTest::addColumn<int>("depth");
    QTest::newRow("A") << QList<int>{0} << "A" << 2 << QList<int>{} << 1;
    QTest::newRow("B") << QList<int>{1} << "B" << 1 << QList<int>{} << 1;
    QTest::newRow("a1") << QList<int>{0, 0} << "a1" << 0 << QList<int>{0} << 2;
    QTest::newRow("a2") << QList<int>{0, 1} << "a2" << 0 << QList<int>{0} << 2;
    QTest::newRow("b1") << QList<int>{1, 0} << "b1" << 0 << QList<int>{1} << 2;
}

void TestRequestModels::treeShape()
{
    QFETCH(QList<int>, path);
    QFETCH(QString, name);
    QFETCH(int, rows);
    QFETCH(QList<int>, parentPath);
    QFETCH(int, depth);
    NameTreeModel model;
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.columnCount(), 1);
    const QModelIndex index = indexByPath(model, path);
    QVERIFY(index.isValid());
    QCOMPARE(index.data().toString(), name);
    QCOMPARE(model.rowCount(index), rows);
    // For "A" and "B" the parent path is empty, so the parent must be the invalid index and not an
    // index of the root item.
    QCOMPARE(model.parent(index), indexByPath(model, parentPath));
    QCOMPARE(model.itemOf(index)->row(), path.last());
    QCOMPARE(model.itemOf(index)->depth(), depth);
    QCOMPARE(model.rowCount(model.index(index.row(), 0, index.parent()).siblingAtColumn(0)), rows);
    // Beyond the children, and below a column other than 0, there is nothing.
    QVERIFY(!model.index(rows, 0, index).isValid());
    QVERIFY(!model.index(-1, 0, index).isValid());
    // Items answer a row outside their children with null, below 0 as well as past the end.
    QCOMPARE(model.itemOf(index)->child(rows), nullptr);
    QCOMPARE(model.itemOf(index)->child(-1), nullptr);
    // The root has no parent to be listed in, yet reports row 0; the -1 of a detached item applies
    // only where there is a parent.
    QCOMPARE(model.root()->row(), 0);
}

void TestRequestModels::treeChildrenEdits()
{
    NameTreeModel model;
    AbstractHTTPRequestTreeItem *a = model.itemOf(indexByPath(model, {0}));
    AbstractHTTPRequestTreeItem *b = model.itemOf(indexByPath(model, {1}));

    // Created without a parent: insertChild() sets it and puts the item in front, so "a1" moves
    // from row 0 to row 1.
    auto *first = new AbstractHTTPRequestTreeItem(QStringLiteral("a0"));
    a->insertChild(first);
    QCOMPARE(first->row(), 0);
    QCOMPARE(first->parentItem(), a);
    QCOMPARE(first->depth(), 2);
    QCOMPARE(a->child(1)->data(0).toString(), QStringLiteral("a1"));
    QCOMPARE(a->child(1)->row(), 1);

    // An item of another parent is neither taken out of it nor deleted.
    AbstractHTTPRequestTreeItem *b1 = b->child(0);
    QPointer<AbstractHTTPRequestTreeItem> b1Guard(b1);
    a->removeChild(b1);
    QVERIFY(b1Guard);
    QVERIFY(b->hasChild(b1));
    // "a0", "a1" and "a2": the refused removal changed nothing on this side either.
    QCOMPARE(a->childCount(), 3);
    a->removeChild(nullptr);

    QPointer<AbstractHTTPRequestTreeItem> firstGuard(first);
    // Removing a listed child also deletes it, so only the guard may be looked at afterwards.
    a->removeChild(first);
    QVERIFY(!firstGuard);
    QCOMPARE(a->childCount(), 2);
    QCOMPARE(a->child(0)->row(), 0);

    // A detached item reports that it is not listed.
    AbstractHTTPRequestTreeItem stray(QStringLiteral("s"), a);
    QCOMPARE(stray.row(), -1);
    QVERIFY(!a->hasChild(&stray));

    QPointer<AbstractHTTPRequestTreeItem> a1Guard(a->child(0));
    // Deletes the children but not the item itself, whose index stays usable for the row count.
    a->clearChildren();
    QVERIFY(!a1Guard);
    QCOMPARE(model.rowCount(indexByPath(model, {0})), 0);
}

// A model that never got a root must answer as empty, columns included.
void TestRequestModels::treeWithoutRoot()
{
    NameTreeModel model(false);
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.columnCount(), 0);
    QVERIFY(!model.index(0, 0).isValid());
}

// Deleting the model takes the whole tree with it, and a node's running request is dropped without
// calling either of the node's overrides.
void TestRequestModels::deletingTheTreeCancelsNodeRequests()
{
    auto model = std::make_unique<NameTreeModel>();
    QPointer<AbstractHTTPRequestTreeItem> a(model->itemOf(indexByPath(*model, {0})));
    QPointer<AbstractHTTPRequestTreeItem> a1(model->itemOf(indexByPath(*model, {0, 0})));
    // The counter is shared by all nodes, so it is cleared before the load under test.
    LoadingNode::signalsHeard = 0;
    _server->setResponse(kListPath, CannedResponse::json(page({"m"}, false)).held());
    a->load(0, 0);
    QTRY_COMPARE(_server->heldCount(), 1);
    model.reset();
    QVERIFY(!a);
    QVERIFY(!a1);
    QTRY_COMPARE(_server->abortedCount(), 1);
    QCOMPARE(LoadingNode::signalsHeard, 0);
}

// The moc output is included after this because the Q_OBJECT class is defined in a source file and
// not in a header.
QTEST_MAIN(TestRequestModels)
#include "tst_requestmodels.moc"
