/*
 * Sends one event per poll from inside the wait's condition, then lets the event loop run before
 * it compares the spy's count.
 */
#include "ReachabilityProbing.h"

#include "NetworkReachability.h"

#include <QSignalSpy>
#include <QTest>

bool gTestProbeUntilAnnounced(NetworkReachability &reachability, QSignalSpy &announcements, int count)
{
    return QTest::qWaitFor(
        [&] {
            QMetaObject::invokeMethod(&reachability, "configurationUpdateCompleted");
            QTest::qWait(400);
            return announcements.count() >= count;
        },
        10000);
}
