#include "ShareWindows.h"

void gAppRegisterShareWindows()
{
}
