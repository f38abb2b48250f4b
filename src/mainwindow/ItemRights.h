#pragma once

#include <QString>
#include <QVariantList>

// Whether an item's permission list (maps whose "code" names one right, as circle listings
// carry them) holds the right; codes compare ignoring case.
bool gAppItemHasRight(const QVariantList &permissions, const QString &code);
