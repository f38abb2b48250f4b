#pragma once

#include <QMap>
#include <QString>
#include <QVector>

// One emoticon: its code in message text and its picture.
struct ExpressionEntry
{
    QString code;      // "/微笑"
    QString imagePath; // ":/images/expressions/z001.gif"
};

// Code → picture path of the 43 emoticons; QMap orders by code (UTF-16 code units), the order
// the renderers walk.
using ExpressionMap = QMap<QString, QString>;

// The 43 emoticons in the grid's order (entry n has ":/images/expressions/z" + n in three digits
// + ".gif").
const QVector<ExpressionEntry> &gAppExpressionTable();
// The table as a map, built from gAppExpressionTable().
ExpressionMap gAppExpressionMap();
// Registers the compiled-in pictures; later calls do nothing.
void gAppInitExpressionPictures();
