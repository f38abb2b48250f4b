#pragma once

// The intervals of the session's timers in one place, so that tests can shorten them
// (nothing in a test waits minutes). The program never changes them.
class SessionTimers
{
public:
    enum Timer {
        UnreadCountPoll,      // between the end of one unread-count poll and the next
        VersionCheckDelay,    // from "登录" to the version check
        ProxySavedReturn,     // the network page stays after "确定" before the login page returns
        SyncFolderTipClear,   // a tip in the sync folder chooser is cleared after this
        SyncResync,           // from the end of a successful sync run to the next one
        SyncFilterFallback,   // the longest a sync walk waits for the server's filter list
        SyncRetryFirst,       // from a failed sync run to its first retry; doubled after each failure
        SyncRetryLongest,     // the longest wait between retries of failed sync runs
        LocalChangeBatch,     // a new local file waits this long for more before its batch is recorded
        TimerCount
    };

    static int interval(Timer timer);
    static void setInterval(Timer timer, int milliseconds);
    // Back to the program's values.
    static void reset();
};
