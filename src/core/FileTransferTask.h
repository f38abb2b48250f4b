#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

// One transfer task: a row of table file_transfer_task plus the engine's own working fields.
struct FileTransferTask
{
    enum State { Waiting = 0, Running = 1, Paused = 2, Done = 3, Failed = 4, Cancelled = 5 };
    enum Type { Upload = 0, Download = 1 };

    FileTransferTask();

    // Tasks in state 3, 4 or 5 have ended.
    static bool isFinishedState(int state) { return state >= Done && state <= Cancelled; }
    // A new task id: seconds since 1970, "#", a new UUID.
    static QString newTaskId();

    // When the task ended (finished, failed or cancelled): its start plus the seconds it ran,
    // the count the engine stores as it ends. A row stored before that count was kept reads
    // as its start, never as its file's own time.
    quint32 endTime() const { return created + quint32(qMax(0, seconds)); }
    // Records the present as the task's end.
    void markEnded();
    void setEndTime(quint32 time) { seconds = time > created ? int(time - created) : 0; }

    QString id;
    QString pid;
    QString rid;
    QString prid;
    QString cid;
    QString uid;
    QString sessionid;
    QString path;
    QString file_checksum;
    // A download: the server's MD5 of the version it fetches, as its download details named
    // it; a resumed download is verified against it.
    QString file_md5;
    // A download: where its verified file goes (the path, or the free name chosen beside a
    // taken one), recorded before the file gets that name; empty until then. A file (or the
    // folder itself) sent into a chat: the name it is stored under at its target (its own, or a
    // free one where its own was taken), chosen before anything is sent; empty until then, and
    // for other uploads.
    QString final_path;
    QString error_desc;
    QString block_list;
    bool isdir = false;
    bool is_common_download = false;
    int level = 0;
    int totaltask = 0;
    int type = Upload;
    int state = Waiting;
    int internal_state = 0;
    int target = 0;
    int file_revision = 0;
    int seconds = 0; // from created to the end, set as the task ends
    qint64 file_size = 0;
    qint64 file_transferred = 0;
    quint32 created = 0;
    quint32 modified = 0;

    // Shown by the transfer lists only; never stored.
    quint32 speedTime = 0; // seconds since 1970 of the last speed sample
    quint32 speed = 0;     // smoothed bytes per second
    qint64 tagTaskCount = 0; // a folder row: the number of its tasks
    // The server made a new file for this upload (so cancelling it may remove that file);
    // false for a new version of an existing file and for every task read back from the table.
    bool createdOnServer = false;
    // A failed transfer: the server's code for the failure (501: the version an upload was
    // based on is no longer the newest); 0 when none came. Never stored.
    int error_code = 0;
};

using FileTransferTaskList = QList<FileTransferTask>;

Q_DECLARE_METATYPE(FileTransferTask)
Q_DECLARE_METATYPE(FileTransferTaskList)
