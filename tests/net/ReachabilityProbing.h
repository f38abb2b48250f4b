#pragma once

class NetworkReachability;
class QSignalSpy;

// Sends configuration events until the announcements reach the count (false after 10 s), the
// way the system would while the network changes. Each event is followed by more than the
// settle time, since every report restarts it.
bool gTestProbeUntilAnnounced(NetworkReachability &reachability, QSignalSpy &announcements, int count);
