// The members of the open discussion, and its renaming, hand-over, leaving and dissolving.

#include "CircleDiskDialog.h"

void CircleDiskDialog::initChatMembers()
{
}
