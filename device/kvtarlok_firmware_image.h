// The controller program of the board, as the list of Intel HEX record texts
// that the firmware download sends.
//
// The list holds the 122 data records and the end-of-file record of
// kvtarlok_firmware.hex (checked when the library is built), then an empty
// text, then a null entry, so that a reader stopping at either finds the end.
#pragma once

extern const char* const KvTarlokFirmware[];
