#pragma once

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QUrl>

#include <memory>

class QFile;

// Fetches the installer of a new client version into a private folder of the per-user data
// folder, following at most a few redirects; the URL and every redirect must be http or https.
// A download ends in exactly one of finished or failed (a cancelled one in neither). It only
// downloads: nothing here can check a downloaded program's signature, so the client never runs it.
class DownloadNewVersionHandle : public QObject
{
    Q_OBJECT
public:
    static constexpr int MaxRedirects = 5;

    DownloadNewVersionHandle();
    ~DownloadNewVersionHandle() override;

    void setUrl(const QString &url, const QString &fileName);
    void download();
    void cancelDownload();
    bool isDownloading() const { return _reply != nullptr; }
    // The folder the installer goes into, and the installer's path there.
    static QString downloadFolder();
    QString targetPath() const;
    // Removes the installers this client wrote (and nothing else in the folder).
    static void removeDownloadedInstallers();

signals:
    void updateVersionDownloadProgress(qint64 received, qint64 total);
    void updateVersionDownloadFinished();
    void updateVersionDownloadFailed(const QString &text);

private slots:
    void httpFinished();
    void httpReadyRead();
    void updateDataReadProgress(qint64 received, qint64 total);

private:
    void startRequest(const QUrl &url);
    void releaseReply();
    static void rememberWritten(const QString &name, bool written);

    QUrl _url;
    QNetworkAccessManager _manager;
    QNetworkReply *_reply = nullptr;
    std::unique_ptr<QFile> _file;
    bool _cancelled = false;
    QString _fileName;
    int _redirects = 0;
};
