#pragma once

#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

// What the devserver's listings hold, as the tests compare it.

// Each entry as a person reads it: "name.ext", or the bare name.
QStringList gTestShownNames(const QVariantList &entries);
// The shown names of a folder listing: its "folders", then its "files".
QStringList gTestListingNames(const QVariantMap &listing);
// One field of each record, as text.
QStringList gTestValuesOf(const QVariantList &records, const char *field);
