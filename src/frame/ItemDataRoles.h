#pragma once

#include <QtGlobal>

// The item-data roles of the client's models by name. The roles were numbered from the
// user role when it was 32, so each is written as that number and placed the same distance
// above Qt::UserRole; code uses the names, never the numbers.
namespace ItemDataRole {

constexpr int fromNumber(int number)
{
    return Qt::UserRole + (number - 32);
}

// Rows that stand for a record of the server (chat sessions, contacts, discussions, members).
constexpr int RowId = fromNumber(33);  // the row's id as text
constexpr int RowMap = fromNumber(41); // the whole row as a QVariantMap

// The tray's message list and its failed-transfer rows.
constexpr int TrayTitle = fromNumber(33);
constexpr int TrayCount = fromNumber(34);
constexpr int TrayId = fromNumber(35);
constexpr int TrayContent = fromNumber(36);
constexpr int TrayIsDiscussion = fromNumber(37);

// The company list of the company choice.
constexpr int CompanyId = fromNumber(33);

} // namespace ItemDataRole
