// Error codes of the device and data libraries: the last operating-system
// error. The table of code texts is the data library's
// (data/kvtarlok_error_text.cpp).
#include "device/kvtarlok_error.h"

std::int32_t KvTarlokLastOsError = 0;
