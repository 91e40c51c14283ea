// Identifying values of the Tarlok boards: the device-interface class their
// driver registers and the USB vendor and product ids that tell a board, and
// the bare USB controller before its firmware is loaded, from other members
// of that class.
//
// They appear nowhere on the wire, in a file or in a message; they are used
// only to match present devices. The class key was generated for this project.
// The vendor and product ids are PLACEHOLDERS chosen by the project for the
// simulated board; a real installation puts its driver's values here.
#pragma once

#include <cstdint>

#include "platform/usb.h"

// Device-interface class of the boards ({cd0b7cc8-70f1-495e-ad04-28224370cd5c}).
inline constexpr pl::ClassKey KvTarlokInterfaceGuid{{0xCD, 0x0B, 0x7C, 0xC8, 0x70, 0xF1, 0x49, 0x5E, 0xAD, 0x04,
                                                     0x28, 0x22, 0x43, 0x70, 0xCD, 0x5C}};

// Placeholder: vendor id of a board with its firmware.
inline constexpr std::uint16_t KvTarlokBoardVendorId = 0xFA7A;
// Placeholders: the two product ids a board may present.
inline constexpr std::uint16_t KvTarlokBoardProductIds[2] = {0x0B01, 0x0B02};
// Placeholder: vendor and product id of the bare USB controller.
inline constexpr std::uint16_t KvTarlokControllerVendorId = 0xFA7B;
inline constexpr std::uint16_t KvTarlokControllerProductId = 0x0C01;
