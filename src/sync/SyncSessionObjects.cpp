#include "SyncSessionObjects.h"

void gAppRegisterSyncSessionObjects() {}
