#pragma once

#include <QIntValidator>

// A port number field: the range of QIntValidator, and a lone leading zero is refused at once.
class PortValidator : public QIntValidator
{
    Q_OBJECT
public:
    PortValidator(int bottom, int top, QObject *parent = nullptr);

    State validate(QString &input, int &position) const override;
};
