#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <mutex>

// Faults that tests put on paths through the admin endpoint: a delay before the reply, a
// forced "result", a body that is not JSON, an HTTP status of the reply, or a connection
// dropped in the middle of the reply. A forced result may carry further reply fields. The newest matching rule wins; a rule with a count expires after that many uses.
class FaultInjector
{
public:
    struct Rule
    {
        QString path;         // exact path, or a prefix when it ends with "*"
        QByteArray method;    // empty: every method
        int delayMs = 0;
        int result = 0;       // 0: no forced result
        QString message;      // the "message" of a forced result
        QVariantMap fields;   // further fields of a forced result ("file_id", "version", "size"); a null "message" leaves that key out
        bool nonJson = false;
        int httpStatus = 0;   // 0: the reply's own (200)
        bool drop = false;
        int times = 0;        // 0: until cleared
    };

    int add(const Rule &rule);
    void clear();
    // The rule for a request, counting one use; a default Rule (no effect) when none matches.
    Rule take(const QByteArray &method, const QString &path);

private:
    static bool matches(const Rule &rule, const QByteArray &method, const QString &path);

    std::mutex _mutex;
    QList<Rule> _rules;
    int _added = 0;
};
