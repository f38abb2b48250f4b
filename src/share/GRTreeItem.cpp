/*
 * Grows the circle tree reply by reply. The root's reply adds the circles, each circle asks for
 * its members as soon as it is made, and those replies add the leaves. A node's place decides its
 * part: no parent means the root, _isMember means a leaf, and what remains is a circle.
 */
#include "GRTreeItem.h"

#include "APPJSONResponseHandler.h"
#include "AppPaths.h"
#include "GRTreeModel.h"
#include "HTTPRequest.h"
#include "JSONResponseHandler.h"
#include "PickerRecords.h"

namespace {
const QString kId = QStringLiteral("id");
const QString kName = QStringLiteral("name");
const QString kTip = QStringLiteral("tip");
}

GRTreeItem::GRTreeItem(const QVariant &record, GRTreeItem *parent, GRTreeModel *model, bool isMember)
    : AbstractHTTPRequestTreeItem(record, parent)
    , _isMember(isMember)
    , _model(model)
{
}

void GRTreeItem::load(int cachePolicy, int)
{
    if (_isMember)
        return;
    // A circle with id "7" asks for ".../circle/7/member"; the root has no record and asks for the
    // circle list.
    const QString path = parentItem()
        ? QStringLiteral("/pda/%1/circle/%2/member?order_id=0&page_size=100")
              .arg(gAppCurrentUserId(), data(0).toMap().value(kId).toString())
        : QStringLiteral("/pda/%1/circle?type=1").arg(gAppCurrentUserId());
    auto *request = new HTTPRequest(path, delegate());
    request->setCachePolicy(cachePolicy);
    request->responseHandler = HTTPResponseHandlerSP(new APPJSONResponseHandler);
    request->start();
}

void GRTreeItem::requestDidFinishLoad(const HTTPRequestSP &request)
{
    // Checked before beginReset(), so the early return cannot leave a model reset open.
    auto *handler = qobject_cast<JSONResponseHandler *>(request->responseHandler.data());
    if (!handler)
        return;
    const QVariantMap reply = handler->json().toMap();
    // Every reply resets the whole model: the views drop their expansion and selection.
    _model->beginReset();
    if (!parentItem())
        addCircles(reply.value(QStringLiteral("circles")).toList());
    else
        addMembers(reply.value(QStringLiteral("users")).toList());
    _model->endReset();
}

void GRTreeItem::addCircles(const QVariantList &circles)
{
    // Emitted while the model reset is still open and before the circle rows exist.
    if (!circles.isEmpty())
        emit hasGroupData();
    for (const QVariant &circle : circles) {
        auto *item = new GRTreeItem(circle, this, _model, false);
        // The parent was given to the constructor, so load() already takes the member path
        // although the item is appended only afterwards.
        item->load(4, 0);
        appendChild(item);
    }
}

void GRTreeItem::addMembers(const QVariantList &users)
{
    const QString prefix = pickerTipText(data(0).toMap());
    const QString ownId = gAppCurrentUserId();
    for (const QVariant &user : users) {
        QVariantMap record = user.toMap();
        if (record.value(kId).toString() == ownId)
            continue;
        // A prefix "Team" and a member "Ann" give the tip "Team/Ann"; without a prefix the record
        // keeps whatever tip it came with.
        if (!prefix.isEmpty())
            record.insert(kTip, QString(prefix + QLatin1Char('/') + record.value(kName).toString()));
        appendChild(new GRTreeItem(record, this, _model, true));
    }
}
