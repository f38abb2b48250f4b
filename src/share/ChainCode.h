#pragma once

#include <QString>

// A new extraction code for an external link: four letters a–z from the system's random source.
QString generateChainCode();
