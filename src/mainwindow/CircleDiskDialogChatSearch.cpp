// The chat page's search of contacts and discussions, and the contact card.

#include "CircleDiskDialog.h"

void CircleDiskDialog::initChatSearch()
{
}
