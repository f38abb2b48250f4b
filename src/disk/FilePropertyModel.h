#pragma once

#include "BaseRestClient.h"

// Restores one item of a disk's recycle bin or deletes it for good. A success is shown in an
// information box and, once that box is closed, announced through recycleOperation (the
// main window then reloads the bin and closes the properties dialog); a failure is shown in
// an information box as well and announces nothing.
class FilePropertyModel : public BaseRestClient
{
    Q_OBJECT
public:
    FilePropertyModel(const QString &itemId, const QString &diskId);

    void restoreItem();
    void deleteItem();

signals:
    void recycleOperation(const QString &text);

protected slots:
    void requestDidFinishLoad(const HTTPRequestSP &request) override;
    void requestDidFailLoad(const HTTPRequestSP &request, const HTTPErrorSP &error) override;

private:
    enum Operation { Restore = 0, Delete = 1 };

    void send(Operation operation, const QString &path, const QString &method);

    QString _itemId;
    QString _diskId;
};
