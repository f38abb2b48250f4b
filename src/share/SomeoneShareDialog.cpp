#include "SomeoneShareDialog.h"

#include "SomeoneShareListModel.h"

SomeoneShareDialog::SomeoneShareDialog(const QString &name, const QString &sharerId, QWidget *parent)
    : BaseDialog(parent)
    , _sharerId(sharerId)
    , _model(new SomeoneShareListModel(this))
{
    setTitle(name);
    connect(_model, &SomeoneShareListModel::modelDidFinishLoad, this, &SomeoneShareDialog::resourceModelDidFinishLoad);
    connect(_model, &SomeoneShareListModel::modelDidFailLoad, this, &SomeoneShareDialog::resourceModelDidFailLoad);
    _model->setSharerId(sharerId);
    _model->requestUserMessages(4);
}

void SomeoneShareDialog::markMessagesRead()
{
    _model->requestUserMessages(4);
}

void SomeoneShareDialog::resourceModelDidFinishLoad(AbstractHTTPRequestItemModelWP)
{
    // Nothing is shown: the server has marked the boxes read.
}

void SomeoneShareDialog::resourceModelDidFailLoad(AbstractHTTPRequestItemModelWP, HTTPErrorSP)
{
    // Not shown either; the next notice of this sharer asks again.
    _model->clear();
}
