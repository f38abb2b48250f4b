#pragma once

#include "AbstractHTTPRequestItemModel.h"
#include "BaseDialog.h"

class SomeoneShareListModel;

// One per sharer, built by the tray when a share notice of that colleague is opened and never
// shown: it carries the request that marks the sharer's message boxes read, one at a time.
class SomeoneShareDialog : public BaseDialog
{
    Q_OBJECT
public:
    SomeoneShareDialog(const QString &name, const QString &sharerId, QWidget *parent);

    QString sharerId() const { return _sharerId; }

public slots:
    // Called by name by the tray for every later notice of the same sharer.
    void markMessagesRead();
    void resourceModelDidFinishLoad(AbstractHTTPRequestItemModelWP model);
    void resourceModelDidFailLoad(AbstractHTTPRequestItemModelWP model, HTTPErrorSP error);

private:
    QString _sharerId;
    SomeoneShareListModel *_model;
};
