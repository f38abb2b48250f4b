#include "IMUpLoadButton.h"

#include "FileTransferTaskQueue.h"
#include "SessionServices.h"
#include "UserManager.h"

#include <QPainter>

namespace {

// Between the failure and the icon.
constexpr int kFailureGap = 8;
// The red of a failed upload's row in the pop-up.
const QColor kFailureColour(224, 62, 62);

} // namespace

IMUpLoadButton::IMUpLoadButton(QWidget *parent)
    : QPushButton(parent)
{
    followTaskQueue();
    // A new login (a relocation signs in again too) brings a new queue. The session manager
    // is only looked up, never made here: a test's stand-in stays installed.
    if (UserManager *manager = dynamic_cast<UserManager *>(SessionServices::installed()))
        connect(manager, &UserManager::userDidFinishLogin, this, &IMUpLoadButton::followTaskQueue);
}

IMUpLoadButton::~IMUpLoadButton() = default;

void IMUpLoadButton::setSessionKey(const QString &key)
{
    _sessionKey = key;
    // As the main window has always set it; nothing reads the key back from here.
    setWindowIconText(QStringLiteral("%1,0").arg(key));
}

void IMUpLoadButton::setFailedCount(int count)
{
    if (count == _failedCount)
        return;
    _failedCount = count;
    // Like a link: the press shows the list the failed rows are in.
    if (count > 0)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
    update();
}

QString IMUpLoadButton::failureText() const
{
    return _failedCount > 0 ? QStringLiteral("%1个上传失败").arg(_failedCount) : QString();
}

int IMUpLoadButton::failureWidth() const
{
    return _failedCount > 0 ? fontMetrics().horizontalAdvance(failureText()) + kFailureGap : 0;
}

void IMUpLoadButton::followTaskQueue()
{
    if (_queue)
        disconnect(_queue, &FileTransferTaskQueue::stateChanged, this, &IMUpLoadButton::fileTransferring);
    SessionServices *services = SessionServices::installed();
    _queue = services ? services->transferTaskQueue() : nullptr;
    // Direct: the receivers of one report run in the order they connected (button first).
    if (_queue)
        connect(_queue, &FileTransferTaskQueue::stateChanged, this, &IMUpLoadButton::fileTransferring,
                Qt::DirectConnection);
}

void IMUpLoadButton::fileTransferring(const FileTransferTask &task)
{
    if (task.type != FileTransferTask::Upload)
        return;
    // A chat upload is tagged "<session key>|<batch time>": a mere prefix match would hand
    // session "12" the uploads of "123".
    if (_sessionKey.isEmpty() || task.sessionid == _sessionKey
        || task.sessionid.startsWith(_sessionKey + QLatin1Char('|')))
        emit uploadFileFromChat(task);
}

void IMUpLoadButton::paintEvent(QPaintEvent *)
{
    // Only the icon and the text, right-aligned: no button background or frame.
    QPainter painter(this);
    const QRect whole = rect();
    const int textWidth = fontMetrics().horizontalAdvance(text());
    const QRect iconBox = whole.adjusted(whole.width() - textWidth - 21, 4, -(textWidth + 9), -5);
    painter.drawPixmap(iconBox, icon().pixmap(12, 16, QIcon::Normal, QIcon::Off));
    const QRect textBox = whole.adjusted(whole.width() - textWidth - 9, 0, -5, 0);
    painter.setPen(palette().color(QPalette::ButtonText));
    painter.drawText(textBox, Qt::AlignCenter, text());
    if (_failedCount <= 0)
        return;
    QRect failureBox = whole;
    failureBox.setRight(iconBox.left() - kFailureGap);
    QFont underlined = font();
    underlined.setUnderline(true);
    painter.setFont(underlined);
    painter.setPen(kFailureColour);
    painter.drawText(failureBox, Qt::AlignRight | Qt::AlignVCenter, failureText());
}
