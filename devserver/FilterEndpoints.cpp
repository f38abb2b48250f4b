/*
 * Keeps one list of file extensions per company as JSON text in the server settings. The admin
 * call replaces a company's list and the user call reads the list of the user's own company; both
 * build the setting's name with settingKey, so they must go on sharing it.
 */
#include "FilterEndpoints.h"

#include "DevCall.h"
#include "DevResultCode.h"
#include "DevRouter.h"
#include "DevServerStore.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

QString settingKey(qint64 companyId)
{
    // Company 7 gives "filter_exts/7". With a different pattern, lists already stored would no
    // longer be found.
    return QStringLiteral("filter_exts/%1").arg(companyId);
}

} // namespace

FilterEndpoints::FilterEndpoints(DevServerContext &context)
    : _context(context)
{
}

void FilterEndpoints::registerRoutes(DevRouter &router)
{
    router.add("GET", QStringLiteral("/pda/{uid}/filter_ext/filter_exts"), DevAccess::User,
               [this](DevCall &call) { filterExtensions(call); });
    router.add("POST", QStringLiteral("/admin/filter_exts"), DevAccess::Admin,
               [this](DevCall &call) { setFilterExtensions(call); });
}

void FilterEndpoints::filterExtensions(DevCall &call)
{
    const QString stored = _context.store.setting(settingKey(call.user().companyId), QStringLiteral("[]"));
    // Stored text that is not a JSON array parses to an empty array, so the client gets an empty
    // list and no error.
    const QVariantList formats = QJsonDocument::fromJson(stored.toUtf8()).array().toVariantList();
    call.reply({{QStringLiteral("filter_exts"), formats}});
}

void FilterEndpoints::setFilterExtensions(DevCall &call)
{
    QVariantMap body;
    call.jsonBody(&body);
    bool validCompany = false;
    const qint64 companyId = body.value(QStringLiteral("company_id")).toLongLong(&validCompany);
    if (!validCompany)
        return call.fail(DevResultCode::BadRequest, QStringLiteral("company_id is required"));
    QJsonArray formats;
    // The new list replaces the old one as a whole. Each item is turned into text, and a missing
    // filter_exts leaves the array empty.
    for (const QVariant &format : body.value(QStringLiteral("filter_exts")).toList())
        formats.append(format.toString());
    const QString text = QString::fromUtf8(QJsonDocument(formats).toJson(QJsonDocument::Compact));
    if (!_context.store.setSetting(settingKey(companyId), text))
        return call.fail(DevResultCode::Internal, QStringLiteral("the list was not stored"));
    call.reply({});
}
