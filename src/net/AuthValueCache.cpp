#include "AuthValueCache.h"

#include "AuthValue.h"

QByteArray AuthValueCache::value(const QString &urlPath, const QString &userName, const QString &password,
                                 const QString &companyId, const QString &dateText)
{
    if (dateText != _dateText) {
        _entries.clear();
        _dateText = dateText;
    }
    for (const Entry &entry : qAsConst(_entries)) {
        if (entry.urlPath == urlPath && entry.userName == userName && entry.password == password
            && entry.companyId == companyId)
            return entry.value;
    }
    const QByteArray value = generateAuthValue(urlPath, userName, password, companyId, dateText);
    // A failed signing is tried again by the next request rather than remembered.
    if (value.isEmpty())
        return value;
    if (_entries.size() >= MaxEntries)
        _entries.removeFirst();
    _entries.append(Entry{urlPath, userName, password, companyId, value});
    return value;
}
