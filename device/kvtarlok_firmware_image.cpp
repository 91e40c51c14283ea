// The controller program of the board, compiled in from its Intel HEX file.
#include "device/kvtarlok_firmware_image.h"

const char* const KvTarlokFirmware[] = {
#include "device/kvtarlok_firmware_records.inc"
    "",
    nullptr,
};
