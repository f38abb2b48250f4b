#pragma once

class NetworkReachability;
class QSignalSpy;

// Sends configuration events until the announcements reach the count (false after 10 s): a
// probe still winding down from its last report ignores an event, as it ignores the system's.
// Each event is followed by more than the settle time, since every report restarts it.
bool gTestProbeUntilAnnounced(NetworkReachability &reachability, QSignalSpy &announcements, int count);
