#pragma once

// Registers the records that travel through queued signals under their type names.
void gAppRegisterMetaTypes();
