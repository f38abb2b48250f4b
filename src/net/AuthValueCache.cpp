/*
 * Answers from the kept entries where it can and otherwise signs in two stages: the account text
 * first, then its encryption for the path. Both results belong to _dateText, so a change of that
 * text must be handled before any lookup.
 */
#include "AuthValueCache.h"

#include "AuthValue.h"

QByteArray AuthValueCache::value(const QString &urlPath, const QString &userName, const QString &password,
                                 const QString &companyId, const QString &dateText)
{
    if (dateText != _dateText) {
        // An entry does not hold its Date text, so one left here would match a request of a later
        // second.
        _entries.clear();
        _signedPlainText.clear();
        _dateText = dateText;
    }
    for (const Entry &entry : qAsConst(_entries)) {
        if (entry.urlPath == urlPath && entry.userName == userName && entry.password == password
            && entry.companyId == companyId)
            return entry.value;
    }
    if (_signedPlainText.isEmpty() || userName != _signedUserName || password != _signedPassword
        || companyId != _signedCompanyId) {
        _signedPlainText = gAppAuthSignedPlainText(userName, password, companyId, dateText);
        _signedUserName = userName;
        _signedPassword = password;
        _signedCompanyId = companyId;
    }
    const QByteArray value = gAppAuthValueOf(_signedPlainText, urlPath, dateText);
    // A failed signing is tried again by the next request rather than remembered.
    if (value.isEmpty())
        return value;
    // Entries are appended and never moved, so the first is the one made earliest, even if it was
    // used just now.
    if (_entries.size() >= MaxEntries)
        _entries.removeFirst();
    _entries.append(Entry{urlPath, userName, password, companyId, value});
    return value;
}
