#pragma once

#include "BaseRestClient.h"

#include <QSet>
#include <QString>

#include <functional>

// The names of the files and folders at the top of the own disk (circle id "-1") or of a
// circle's disk, read from the server's listing (every page of it), so that a file sent into a
// chat can be given a name nobody's file has there. Answers once, and then deletes itself:
// listed false when the listing failed or was cut short (then nothing is known). Names are kept
// in lower case: a name that differs only in case counts as taken. GUI thread.
class UploadTargetNames : public BaseRestClient
{
    Q_OBJECT
public:
    using Answer = std::function<void(bool listed, const QSet<QString> &lowerCaseNames)>;

    UploadTargetNames(const QString &circleId, Answer answer, QObject *parent = nullptr);

    void start();

protected slots:
    void requestDidFinishLoad(const HTTPRequestSP &request) override;
    void requestDidFailLoad(const HTTPRequestSP &request, const HTTPErrorSP &error) override;
    void requestDidCancelLoad(const HTTPRequestSP &request) override;

private:
    void requestPage(const QString &afterId);
    void finish(bool listed);

    QString _circleId;
    Answer _answer;
    QSet<QString> _names;
};
