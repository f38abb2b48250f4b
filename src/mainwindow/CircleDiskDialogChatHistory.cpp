// The open chat's history: its pages, and its search by keyword, member and day.

#include "CircleDiskDialog.h"

void CircleDiskDialog::initChatHistory()
{
}
