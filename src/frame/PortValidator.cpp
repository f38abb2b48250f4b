#include "PortValidator.h"

PortValidator::PortValidator(int bottom, int top, QObject *parent)
    : QIntValidator(bottom, top, parent)
{
}

QValidator::State PortValidator::validate(QString &input, int &position) const
{
    if (input == QLatin1String("0") && position == 1)
        return Invalid;
    return QIntValidator::validate(input, position);
}
