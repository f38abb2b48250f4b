#include "PortValidator.h"

PortValidator::PortValidator(int bottom, int top, QObject *parent)
    : QIntValidator(bottom, top, parent)
{
}

QValidator::State PortValidator::validate(QString &input, int &position) const
{
    if (input == QLatin1String("0") && position == 1)
        return Invalid;
    const State state = QIntValidator::validate(input, position);
    // QIntValidator lets a number above the top stand as intermediate while it has no more
    // digits than the top (80399 under 65535); the field would keep a port that does not exist.
    bool isNumber = false;
    if (state == Intermediate && input.toLongLong(&isNumber) > top() && isNumber)
        return Invalid;
    return state;
}
