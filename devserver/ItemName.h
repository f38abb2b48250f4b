#pragma once

#include <QString>

// The one rule for item names on the server's disks, shared by the listings, the recycle
// bins and the file actions: a stored file name travels as "name" and "ext_type", split at
// its last dot so that joining them again gives the stored name back ("a.b.txt" is a.b +
// txt; ".profile", "README" and "a." travel whole, with an empty ext_type). Names are
// refused when empty, "." or "..", or when they hold "/", "\" or NUL: every name a caller
// sends is checked here before it is stored.
class ItemName
{
public:
    struct Parts
    {
        QString name;
        QString extension;
    };

    static Parts split(const QString &storedName);
    static bool isUsable(const QString &name);
    // A name sent percent-encoded (UTF-8), as the sync interface and the file actions send them.
    static QString decoded(const QString &encoded);
    // "name(1).ext", "name(2).ext", ... : the n-th alternative of a taken name.
    static QString numbered(const QString &storedName, int n);
};
