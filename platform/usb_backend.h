// Back-end interface of the USB layer: what a provider of devices implements.
//
// The fixed-name calls of platform/usb.h check their arguments, own the
// handles (so that a null, invalid or released handle is refused the same way
// whatever is installed), apply the buffer-size rules of the text calls, log
// every call and apply injected faults; then they forward here. A back end
// sees only its own object ids and answers with kOk or one of the error
// numbers of platform/usb.h. Every entry is mandatory except those noted as
// optional, whose default answers kErrGenFailure ("not supported").
#pragma once

#include <cstdint>
#include <string>

#include "platform/usb.h"

namespace pl {

// An object of the back end: a device list, an open device file or an open
// USB interface. The back end chooses the values; 0 is never used.
using BackendId = std::uint64_t;

class Backend {
 public:
  virtual ~Backend() = default;
  virtual const char* Name() const = 0;

  // --- discovery -------------------------------------------------------------
  // Makes a list of the members of a class (see DevListOpen); *list receives it.
  virtual std::uint32_t ListOpen(const ClassKey& key, unsigned flags, BackendId* list) = 0;
  // *node receives the member at index; kErrNoMoreItems past the end.
  virtual std::uint32_t ListAt(BackendId list, std::uint32_t index, std::uint32_t* node) = 0;
  virtual void ListClose(BackendId list) = 0;
  // The member's hardware-id multi-string, with its terminating NULs in *ids.
  // kErrInvalidParam for a node that is not a member of the list.
  virtual std::uint32_t HardwareIds(BackendId list, std::uint32_t node, std::string* ids) = 0;
  // The member's instance id (no NUL).
  virtual std::uint32_t InstanceId(BackendId list, std::uint32_t node, std::string* id) = 0;
  // kOk when the member has an interface of class key at ordinal, else
  // kErrNoMoreItems.
  virtual std::uint32_t InterfaceAt(BackendId list, std::uint32_t node, const ClassKey& key,
                                    std::uint32_t ordinal) = 0;
  // The path token of that interface (no NUL).
  virtual std::uint32_t InterfacePath(BackendId list, std::uint32_t node, std::uint32_t ordinal,
                                      std::string* path) = 0;
  // The member whose instance id equals id, ignoring case; kErrNoMoreItems.
  virtual std::uint32_t FindByInstanceId(BackendId list, const char* id, std::uint32_t* node) = 0;
  virtual std::uint32_t NodeParent(std::uint32_t node, std::uint32_t* parent) = 0;
  virtual std::uint32_t NodeInstanceId(std::uint32_t node, std::string* id) = 0;
  // Chooses the state change of a member; DevRunChange then carries it out.
  virtual std::uint32_t SetChange(BackendId list, std::uint32_t node, NodeChange change) = 0;
  virtual std::uint32_t RunChange(BackendId list, std::uint32_t node) = 0;

  // --- device file -----------------------------------------------------------
  // Resolves a path token that this back end issued; kErrFileNotFound for any
  // other text, kErrAccessDenied when the device is open already. *node
  // receives the device's node (for the call log).
  virtual std::uint32_t PathOpen(const char* path, BackendId* file, std::uint32_t* node) = 0;
  virtual void FileClose(BackendId file) = 0;

  // --- USB interface -----------------------------------------------------------
  virtual std::uint32_t UsbOpen(BackendId file, BackendId* ifc) = 0;
  virtual void UsbClose(BackendId ifc) = 0;
  virtual std::uint32_t SelectAlt(BackendId ifc, std::uint8_t alt) = 0;
  virtual std::uint32_t PipeAt(BackendId ifc, std::uint8_t alt, std::uint8_t index, PipeInfo* out) = 0;
  // The pipe's transfer time-out in milliseconds (0: wait for ever).
  virtual std::uint32_t SetTimeout(BackendId ifc, std::uint8_t pipeId, std::uint32_t ms) = 0;
  virtual std::uint32_t GetTimeout(BackendId ifc, std::uint8_t pipeId, std::uint32_t* ms) = 0;
  // Transfers: buf holds at least len bytes (the caller checked); *moved is
  // the count moved, 0 on failure. A blocking read waits on the active clock.
  virtual std::uint32_t BulkRead(BackendId ifc, std::uint8_t pipeId, std::uint8_t* buf, std::uint32_t len,
                                 std::uint32_t* moved) = 0;
  virtual std::uint32_t BulkWrite(BackendId ifc, std::uint8_t pipeId, const std::uint8_t* buf,
                                  std::uint32_t len, std::uint32_t* moved) = 0;
  // A control transfer with a data stage of setup.length bytes in buf.
  virtual std::uint32_t Control(BackendId ifc, const SetupPacket& setup, std::uint8_t* buf,
                                std::uint32_t* moved) = 0;
  // Optional: a descriptor, cut to len bytes.
  virtual std::uint32_t Descriptor(BackendId ifc, std::uint8_t type, std::uint8_t index, std::uint16_t lang,
                                   std::uint8_t* buf, std::uint32_t len, std::uint32_t* moved);
  // Optional: pipe housekeeping.
  virtual std::uint32_t Abort(BackendId ifc, std::uint8_t pipeId);
  virtual std::uint32_t Flush(BackendId ifc, std::uint8_t pipeId);
  virtual std::uint32_t ResetPipe(BackendId ifc, std::uint8_t pipeId);
};

}  // namespace pl
