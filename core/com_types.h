#pragma once
// The core's owners for the automation runtime's resources (texts,
// VARIANTs, SAFEARRAYs) and the COM initialisation of a thread: the ones
// of base/, which the stand-in servers share.

#include "base/com_owners.h"
