/*
 * Turns a fixed list of emoticon codes into pairs of code and picture path, as an ordered table
 * and, derived from it, as a map keyed by code. Asking for the table also registers the pictures.
 */
#include "ExpressionMap.h"

// The pictures are compiled into this static library; naming the initialiser keeps the linker
// from dropping them.
void gAppInitExpressionPictures()
{
    static const bool done = [] {
        Q_INIT_RESOURCE(expressions);
        return true;
    }();
    Q_UNUSED(done)
}

const QVector<ExpressionEntry> &gAppExpressionTable()
{
    gAppInitExpressionPictures();
    static const QVector<ExpressionEntry> table = [] {
        // The grid's order; entry n shows picture n.
        static const char *const codes[] = {
            "/微笑", "/大笑", "/色",   "/飞吻", "/萌",   "/鬼脸", "/害羞", "/我汗", "/发呆", "/大哭", "/我晕",
            "/囧",   "/尴尬", "/抓狂", "/惊讶", "/鄙视", "/紧张", "/累",   "/伤心", "/愤怒", "/恐惧", "/生气",
            "/困",   "/再见", "/抱歉", "/抱抱", "/饭",   "/爱心", "/心碎", "/赞成", "/反对", "/好的", "/给力",
            "/差劲", "/胜利", "/感叹", "/疑问", "/骷髅", "/睡觉", "/晴天", "/多云", "/下雨", "/打雷"};
        QVector<ExpressionEntry> entries;
        int number = 0;
        for (const char *code : codes) {
            ++number;
            // The number follows the position in the code list, so inserting or moving a code
            // shifts the pictures of those behind it: "/色" is third and gets z003.gif.
            entries.append({QString::fromUtf8(code),
                            QStringLiteral(":/images/expressions/z%1.gif").arg(number, 3, 10, QLatin1Char('0'))});
        }
        return entries;
    }();
    return table;
}

ExpressionMap gAppExpressionMap()
{
    ExpressionMap map;
    for (const ExpressionEntry &entry : gAppExpressionTable())
        map.insert(entry.code, entry.imagePath);
    return map;
}
