/*
 * Holds the fault rules behind one mutex and gives each request a copy of the rule that applies,
 * so that concurrent requests count its uses one at a time.
 */
#include "FaultInjector.h"

int FaultInjector::add(const Rule &rule)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _rules.append(rule);
    // The number keeps rising after clear, so it is not an index into the list.
    return ++_added;
}

void FaultInjector::clear()
{
    std::lock_guard<std::mutex> lock(_mutex);
    _rules.clear();
}

bool FaultInjector::matches(const Rule &rule, const QByteArray &method, const QString &path)
{
    if (!rule.method.isEmpty() && rule.method != method)
        return false;
    if (rule.path.endsWith(QLatin1Char('*')))
        return path.startsWith(rule.path.left(rule.path.size() - 1));
    return path == rule.path;
}

FaultInjector::Rule FaultInjector::take(const QByteArray &method, const QString &path)
{
    std::lock_guard<std::mutex> lock(_mutex);
    for (int i = _rules.size() - 1; i >= 0; --i) {
        if (!matches(_rules.at(i), method, path))
            continue;
        // Copied first, because removeAt below would invalidate a reference into the list.
        const Rule rule = _rules.at(i);
        if (rule.times > 0) {
            if (rule.times == 1)
                _rules.removeAt(i);
            else
                --_rules[i].times;
        }
        return rule;
    }
    return Rule();
}
