/*
 * Fills the organisation tree from the company downwards. loadChildren() sends a node's request,
 * and the reply handler inserts departments and people, with each new department sending its own
 * request in the same step. The model takes part twice: it announces row changes to the views, and
 * it keeps the ids of open requests so that the end of the loading can be told.
 */
#include "ORGTreeItem.h"

#include "APPJSONResponseHandler.h"
#include "AppPaths.h"
#include "FormatHelpers.h"
#include "HTTPRequest.h"
#include "JSONResponseHandler.h"
#include "ORGTreeModel.h"
#include "PickerRecords.h"

#include <algorithm>

namespace {

const QString kTip = QStringLiteral("tip");
const QString kName = QStringLiteral("name");

QString tipOf(const QString &prefix, const QVariantMap &record)
{
    return prefix + QLatin1Char('/') + record.value(kName).toString();
}

} // namespace

ORGTreeItem::ORGTreeItem(const QVariant &record, ORGTreeItem *parent, ORGTreeModel *model, bool isOrg,
                         int isFrequentContacts)
    : AbstractHTTPRequestTreeItem(record, parent)
    , _model(model)
    , _isOrg(isOrg)
    , _isFrequentContacts(isFrequentContacts)
{
}

void ORGTreeItem::loadChildren(int cachePolicy, int, bool reset)
{
    // The children are deleted between the two reset calls, so no view holds an index to a deleted
    // node.
    if (reset) {
        _model->beginReset();
        clearChildren();
        _model->endReset();
    }
    QString path;
    // Tested before _isOrg, because the frequent-contacts node is built with isOrg true as well
    // and would otherwise ask for departments.
    if (_isFrequentContacts) {
        path = QStringLiteral("/pda/%1/friend?order_id=0&page_size=100").arg(gAppCurrentUserId());
    } else if (_isOrg) {
        _orgId = data(0).toMap().value(QStringLiteral("id")).toString();
        // Entered before the request starts, so its end always finds the id in the pending list.
        _model->requestStarted(_orgId);
        path = QStringLiteral("/pda/%1/contact?org_id=%2&type=1").arg(gAppCurrentUserId(), _orgId);
    } else {
        return; // a person has no children
    }
    auto *request = new HTTPRequest(path, delegate());
    request->setCachePolicy(cachePolicy);
    request->responseHandler = HTTPResponseHandlerSP(new APPJSONResponseHandler);
    request->start();
}

void ORGTreeItem::requestDidFinishLoad(const HTTPRequestSP &request)
{
    if (const auto *json = dynamic_cast<const JSONResponseHandler *>(request->responseHandler.data())) {
        const QVariantMap reply = json->json().toMap();
        if (_isFrequentContacts)
            replaceFriends(reply);
        else
            insertOrgReply(reply);
    }
    // Has to follow the insertion, which enters the new departments as pending. If "0" brings "5"
    // and "8", the list is "0", "5", "8" and then "5", "8"; taken off first, "0" would leave it
    // empty and announce the finish too early. The frequent-contacts node passes an empty _orgId
    // here, having entered none.
    _model->requestEnded(_orgId);
    AbstractHTTPRequestTreeItem::requestDidFinishLoad(request);
}

void ORGTreeItem::requestDidFailLoad(const HTTPRequestSP &request, const HTTPErrorSP &error)
{
    // The node stays empty but leaves the pending list, so the finish still comes.
    _model->requestEnded(_orgId);
    AbstractHTTPRequestTreeItem::requestDidFailLoad(request, error);
}

void ORGTreeItem::insertOrgReply(const QVariantMap &reply)
{
    const QVariantList orgs = reply.value(QStringLiteral("orgs")).toList();
    const QVariantList contacts = reply.value(QStringLiteral("contacts")).toList();
    const int count = orgs.size() + contacts.size();
    // An empty reply must stop here: the row range below would end before it begins.
    if (count == 0)
        return;
    const QString prefix = pickerTipText(data(0).toMap());
    // A person's tip needs a prefix: people straight under a company without a known name
    // still get "/" + name.
    const QString personPrefix = prefix.isEmpty() ? _model->companyName() : prefix;

    // New rows go behind the present ones, and the range must be announced before the first is
    // appended: 2 children and 3 new records give rows 2 to 4.
    const int first = childCount();
    _model->beginInsert(this, first, first + count - 1);
    for (const QVariant &org : orgs) {
        QVariantMap record = org.toMap();
        if (!prefix.isEmpty())
            record.insert(kTip, tipOf(prefix, record));
        auto *item = new ORGTreeItem(record, this, _model, true);
        item->loadChildren(4, 0, false); // every department fetches its own, so the tree fills by itself
        appendChild(item);
    }
    for (const QVariant &contact : contacts) {
        QVariantMap record = contact.toMap();
        // A prefix "Acme/Sales" and the name "Ann" give "Acme/Sales/Ann".
        record.insert(kTip, tipOf(personPrefix, record));
        appendChild(new ORGTreeItem(record, this, _model, false));
    }
    _model->endInsert();
}

// Old rows are removed before new ones go in, so the node can be loaded again without a reset and
// without doubling its contacts. Each step is skipped when it has no rows, because a range of 0 to
// -1 is not valid.
void ORGTreeItem::replaceFriends(const QVariantMap &reply)
{
    if (childCount() > 0) {
        _model->beginRemove(this, 0, childCount() - 1);
        clearChildren();
        _model->endRemove();
    }
    QVariantList friends = reply.value(QStringLiteral("friends")).toList();
    if (friends.isEmpty())
        return;
    // Sorted before insertion, as the order of appending is the order of the rows.
    std::stable_sort(friends.begin(), friends.end(), gAppLessByName);
    _model->beginInsert(this, 0, friends.size() - 1);
    for (const QVariant &record : friends)
        appendChild(new ORGTreeItem(record, this, _model, false));
    _model->endInsert();
}
