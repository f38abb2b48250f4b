#include "DownloadNewVersionHandle.h"

#include "AppPaths.h"
#include "AppSettings.h"
#include "ItemPath.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkRequest>

namespace {

const QString kWrittenKey = QStringLiteral("update/downloadedInstallers");
const QString kFailedText = QStringLiteral("连接服务器异常，版本更新失败!");

// An installer comes from a web server: any other scheme (a local file, ftp, data) is refused.
bool isWebUrl(const QUrl &url)
{
    return url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

} // namespace

DownloadNewVersionHandle::DownloadNewVersionHandle()
{
    // Redirects are followed here, one by one, so their number can be capped.
    _manager.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

DownloadNewVersionHandle::~DownloadNewVersionHandle()
{
    cancelDownload();
    releaseReply();
    if (_file) {
        _file->close();
        _file->remove();
    }
}

QString DownloadNewVersionHandle::downloadFolder()
{
    return gAppDataDir() + QStringLiteral("/update");
}

QString DownloadNewVersionHandle::targetPath() const
{
    // Only the last name of "file_name" counts, and it may not climb out of the folder.
    const QString name = QFileInfo(QString(_fileName).replace(QLatin1Char('\\'), QLatin1Char('/'))).fileName();
    return gAppJoinName(downloadFolder(), name);
}

void DownloadNewVersionHandle::setUrl(const QString &url, const QString &fileName)
{
    _url = QUrl(url);
    _fileName = fileName;
}

void DownloadNewVersionHandle::rememberWritten(const QString &name, bool written)
{
    AppSettings settings;
    QStringList names = settings.value(kWrittenKey).toStringList();
    names.removeAll(name);
    if (written)
        names.append(name);
    settings.setValue(kWrittenKey, names);
}

void DownloadNewVersionHandle::removeDownloadedInstallers()
{
    AppSettings settings;
    const QStringList names = settings.value(kWrittenKey).toStringList();
    for (const QString &name : names) {
        const QString path = gAppJoinName(downloadFolder(), name);
        if (!path.isEmpty())
            QFile::remove(path);
    }
    settings.remove(kWrittenKey);
    QDir().rmdir(downloadFolder()); // only when empty
}

void DownloadNewVersionHandle::download()
{
    const QString folder = downloadFolder();
    if (!QDir().mkpath(folder)) {
        emit updateVersionDownloadFailed(QStringLiteral("下载安装包失败,\n请到") + gAppServerHost()
                                         + QStringLiteral("下载并安装新版本客户端!"));
        qDebug() << QStringLiteral("\"%1\" not exsit, download new version failed").arg(folder);
        return;
    }
    const QString target = targetPath();
    if (target.isEmpty() || !isWebUrl(_url)) {
        qDebug() << "no installer is fetched from" << _url.toDisplayString() << "into" << target;
        emit updateVersionDownloadFailed(kFailedText);
        return;
    }
    QFile::remove(target);
    _file = std::make_unique<QFile>(target);
    if (!_file->open(QIODevice::WriteOnly)) {
        emit updateVersionDownloadFailed(_file->errorString());
        qDebug() << "file open failed:" << _file->errorString();
        _file.reset();
        return;
    }
    rememberWritten(QFileInfo(target).fileName(), true);
    _cancelled = false;
    _redirects = 0;
    startRequest(_url);
}

void DownloadNewVersionHandle::startRequest(const QUrl &url)
{
    _reply = _manager.get(QNetworkRequest(url));
    connect(_reply, &QNetworkReply::finished, this, &DownloadNewVersionHandle::httpFinished);
    connect(_reply, &QNetworkReply::readyRead, this, &DownloadNewVersionHandle::httpReadyRead);
    connect(_reply, &QNetworkReply::downloadProgress, this, &DownloadNewVersionHandle::updateDataReadProgress);
    // Errors are reported by httpFinished alone, which every failed reply reaches: one box.
}

void DownloadNewVersionHandle::httpReadyRead()
{
    if (_file && _file->isOpen() && _reply)
        _file->write(_reply->readAll());
}

void DownloadNewVersionHandle::updateDataReadProgress(qint64 received, qint64 total)
{
    if (!_cancelled)
        emit updateVersionDownloadProgress(received, total);
}

void DownloadNewVersionHandle::releaseReply()
{
    if (!_reply)
        return;
    _reply->disconnect(this);
    _reply->deleteLater();
    _reply = nullptr;
}

void DownloadNewVersionHandle::httpFinished()
{
    const auto dropFile = [this] {
        if (_file) {
            _file->close();
            _file->remove();
            rememberWritten(QFileInfo(_file->fileName()).fileName(), false);
            _file.reset();
        }
    };
    if (_cancelled) {
        dropFile();
        releaseReply();
        return;
    }
    httpReadyRead();
    _file->flush();
    _file->close();
    const int status = _reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QUrl redirect = _reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    if (_reply->error() != QNetworkReply::NoError) {
        qDebug() << "reply failed:" << _reply->errorString();
        dropFile();
        releaseReply();
        emit updateVersionDownloadFailed(kFailedText);
        return;
    }
    if (redirect.isValid() || (status >= 300 && status < 400)) {
        const QUrl next = _url.resolved(redirect);
        releaseReply();
        if (!redirect.isValid() || ++_redirects > MaxRedirects || !isWebUrl(next)) {
            qDebug() << "redirect not followed:" << next.toDisplayString();
            dropFile();
            emit updateVersionDownloadFailed(kFailedText);
            return;
        }
        _url = next;
        _file->open(QIODevice::WriteOnly | QIODevice::Truncate);
        startRequest(_url);
        return;
    }
    releaseReply();
    _file.reset();
    emit updateVersionDownloadFinished();
}

void DownloadNewVersionHandle::cancelDownload()
{
    if (_reply && !_cancelled) {
        _cancelled = true;
        _reply->abort();
    }
}
