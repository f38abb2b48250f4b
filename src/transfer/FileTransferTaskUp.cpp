#include "FileTransferTaskUp.h"

#include "FileTransferTask.h"

#include <QDebug>
#include <QFileInfo>
#include <QPointer>

namespace {

// A name taken again and again at the same moment is no race any more: the upload stops.
const int kMostRenamings = 20;
// The server's answer that the name is another file's.
const int kNameTaken = 508;
const QString kTopNotListed = QStringLiteral("无法读取目标文件夹，文件未发送：%1");
const QString kNoFreeName = QStringLiteral("目标文件夹中的同名文件不断出现，文件未发送：%1");

QString field(const char *name)
{
    return QString::fromLatin1(name);
}

} // namespace

FileTransferTaskUp::FileTransferTaskUp()
    : _taskId(FileTransferTask::newTaskId())
{
}

QString FileTransferTaskUp::key() const
{
    return _taskId.isEmpty() ? FileTransferTask::newTaskId() : _taskId;
}

bool FileTransferTaskUp::execute()
{
    // Paused, failed or stored by an earlier run: the name is chosen from what the top holds now.
    _named = false;
    return FileTransferUp::execute();
}

bool FileTransferTaskUp::asksAsNewFile() const
{
    return _rid == QLatin1String("-1")
        && (_phase == PhaseNothingSent || _phase == PhaseQuestion || _phase == PhaseQuestionInterrupted);
}

QString FileTransferTaskUp::ownName() const
{
    return QFileInfo(_localPath).fileName();
}

bool FileTransferTaskUp::loadNextPackage()
{
    if (_nameAtTop && !_named && asksAsNewFile()) {
        nameThenAsk();
        return true;
    }
    return FileTransferUp::loadNextPackage();
}

void FileTransferTaskUp::nameThenAsk()
{
    nameAtTop([this](const QString &name) {
        if (name.isEmpty()) {
            // Sent under a name nobody checked, it could become a version of the user's file.
            failUpload(-1, kTopNotListed.arg(ownName()));
            return;
        }
        askUnder(name);
    });
}

void FileTransferTaskUp::nameAtTop(const std::function<void(const QString &name)> &answer)
{
    const int naming = ++_naming;
    const QPointer<FileTransferTaskUp> self(this);
    _nameAtTop(ownName(), _refusedNames, [self, naming, answer](const QString &name) {
        if (self && self->_naming == naming && self->_state == Running)
            answer(name);
    });
}

void FileTransferTaskUp::askUnder(const QString &name)
{
    _named = true;
    _fileName = name;
    if (name != _remoteName) {
        _remoteName = name;
        if (const FileTransferSP self = sharedFromThis())
            emit namedAtTarget(self);
    }
    FileTransferUp::loadNextPackage();
}

bool FileTransferTaskUp::divertNewFileAnswer(const QVariantMap &reply)
{
    // A later new file's question (the server lost the file) is named anew.
    _named = false;
    if (!_nameAtTop)
        return false;
    // A file this question made has no version before the one it sends.
    const char *versionKey = reply.contains(field("version")) ? "version" : "file_version";
    const qlonglong version = reply.value(field(versionKey)).toLongLong();
    if (version <= 1)
        return false;
    qWarning().noquote() << "the name" << _fileName << "was taken at the top after it was listed (file"
                         << reply.value(field("file_id")).toString() << "version" << version
                         << "): asked again under a free name";
    askUnderAnotherName();
    return true;
}

bool FileTransferTaskUp::divertNewFileRefusal(const HTTPErrorSP &error)
{
    _named = false;
    if (!_nameAtTop)
        return false;
    // Refused where an item of the name came meanwhile that this user may not change: a
    // listing made now shows the name taken. Otherwise the refusal stands. A name the server
    // calls taken is taken, also where no listing shows it yet (another upload's file that
    // has no version).
    _phase = PhaseNothingSent;
    const QString asked = _fileName;
    if (error && error->code() == kNameTaken)
        _refusedNames.insert(asked.toLower());
    nameAtTop([this, asked, error](const QString &name) {
        if (name.isEmpty() || name.compare(asked, Qt::CaseInsensitive) == 0) {
            failUpload(error);
            return;
        }
        qWarning().noquote() << "the new file's question under" << asked
                             << "was refused, and the name is taken now: asked again as" << name;
        _refusedNames.insert(asked.toLower());
        if (++_renamings > kMostRenamings) {
            failUpload(-1, kNoFreeName.arg(ownName()));
            return;
        }
        askUnder(name);
    });
    return true;
}

void FileTransferTaskUp::askUnderAnotherName()
{
    // Nothing of this question is kept: its blocks would go to the file the server named.
    _refusedNames.insert(_fileName.toLower());
    _phase = PhaseNothingSent;
    _blocks.clear();
    _blocksInFlight.clear();
    _postUrl.clear();
    if (++_renamings > kMostRenamings) {
        failUpload(-1, kNoFreeName.arg(ownName()));
        return;
    }
    nameThenAsk();
}
