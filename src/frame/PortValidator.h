#pragma once

#include <QIntValidator>

// A port number field: the range of QIntValidator, with a lone leading zero and any number
// above the top refused at once (QIntValidator keeps 80399 under 65535 as intermediate).
class PortValidator : public QIntValidator
{
    Q_OBJECT
public:
    PortValidator(int bottom, int top, QObject *parent = nullptr);

    State validate(QString &input, int &position) const override;
};
