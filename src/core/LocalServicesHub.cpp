/*
 * Gives the hub interface its destructor; subclasses supply the services.
 */
#include "LocalServicesHub.h"

LocalServicesHub::~LocalServicesHub() = default;
