/*
 * Flattens lists of variant maps into strings, keeping their order and one string per entry; a
 * missing key gives an empty string.
 */
#include "ListingNames.h"

QStringList gTestShownNames(const QVariantList &entries)
{
    QStringList names;
    for (const QVariant &entry : entries) {
        const QVariantMap map = entry.toMap();
        // An entry with name "report" and ext_type "pdf" becomes "report.pdf"; without an
        // extension no dot is added.
        const QString extension = map.value(QStringLiteral("ext_type")).toString();
        names.append(map.value(QStringLiteral("name")).toString()
                     + (extension.isEmpty() ? QString() : QLatin1Char('.') + extension));
    }
    return names;
}

QStringList gTestListingNames(const QVariantMap &listing)
{
    return gTestShownNames(listing.value(QStringLiteral("folders")).toList())
        + gTestShownNames(listing.value(QStringLiteral("files")).toList());
}

QStringList gTestValuesOf(const QVariantList &records, const char *field)
{
    QStringList values;
    for (const QVariant &record : records)
        values.append(record.toMap().value(QString::fromLatin1(field)).toString());
    return values;
}
