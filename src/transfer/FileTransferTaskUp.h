#pragma once

#include "FileTransferUp.h"

#include <QSet>

#include <functional>

// An upload bound to a row of the user's transfer queue: its key is the task id.
//
// A file sent into a chat (_nameAtTop set) is a new file at the top of a disk that must never
// become a version of an item there: the name it goes under is chosen from a listing of the
// top made as its new file's question goes out (again after a pause, a restart, or when the
// server no longer knows the file), never earlier. An answer that names a file holding
// versions already, or a refusal while the name turns out taken (or that says so itself), means
// an item of that name came to the top after the listing: nothing is sent to that file, and
// the question is asked again under the next free name.
class FileTransferTaskUp : public FileTransferUp
{
    Q_OBJECT
public:
    // Calls named once, later, with a name no item at the top has (ownName where free, never
    // one of refused, lower case), or an empty one when the top could not be listed.
    using TopNamer = std::function<void(const QString &ownName, const QSet<QString> &refused,
                                        const std::function<void(const QString &name)> &named)>;

    FileTransferTaskUp();

    // A task without an id (not yet stored) gets a fresh one on every call.
    QString key() const override;
    bool execute() override;

    QString _taskId;
    // Names a file sent into a chat at the top of its disk; empty for every other upload.
    TopNamer _nameAtTop;

signals:
    // The name at the target (_remoteName) was chosen, before the question that names it.
    void namedAtTarget(FileTransferSP transfer);

protected:
    bool loadNextPackage() override;
    bool divertNewFileAnswer(const QVariantMap &reply) override;
    bool divertNewFileRefusal(const HTTPErrorSP &error) override;

private:
    bool asksAsNewFile() const;
    QString ownName() const;
    // Lists the top, then asks the new file's question under the name found free.
    void nameThenAsk();
    // Asks again under the next free name, the one just tried counted as taken.
    void askUnderAnotherName();
    // answer runs with the name found free (empty: the top could not be listed), unless a later
    // naming, a pause or a cancel came meanwhile.
    void nameAtTop(const std::function<void(const QString &name)> &answer);
    void askUnder(const QString &name);

    // Names the server showed taken to this upload (lower case).
    QSet<QString> _refusedNames;
    // Counts the namings started: the answer of an older one is dropped.
    int _naming = 0;
    // The new file's question is named for this run (cleared by a resume and by its answer).
    bool _named = false;
    int _renamings = 0;
};
