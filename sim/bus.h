// Simulated USB bus: the back end of the platform's USB layer that tests and
// simulated runs install in place of real hardware.
//
// It holds hubs and, under them, Tarlok boards, bare USB controllers (a board
// before its firmware is loaded) and foreign members of the boards' interface
// class. It answers discovery (hardware ids, instance ids, parents, path
// tokens), the hub state changes that restart or power-cycle a port, the
// exclusive open of a device, its descriptors, alternate settings, pipes and
// pipe time-outs, and routes transfers to each device's controller core and
// firmware model. Presence changes (re-enumeration after a reset) happen as
// time passes on the active clock, checked at every call; a blocking read
// waits on that clock until the firmware has data or the pipe times out.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/usb_backend.h"
#include "sim/board_config.h"
#include "sim/board_firmware.h"
#include "sim/controller.h"

namespace sim {

// A member of the boards' interface class that is not a board. It takes part
// in the census and in instance-id matching only; its interface cannot be
// opened as a USB interface of ours.
struct ForeignConfig {
  enum class Ids { Normal, Unreadable, Oversized, Raw };
  std::uint16_t vid = 0x0F0F;  // placeholder values of no real product
  std::uint16_t pid = 0x0001;
  std::uint16_t revision = 0x0100;
  Ids ids = Ids::Normal;
  bool mixedCaseIds = false;
  std::string raw;         // Ids::Raw: the whole multi-string, NULs included
  std::string instanceId;  // empty: the bus makes one
  int hub = -1;            // -1: a hub of its own
};

class Bus final : public pl::Backend {
 public:
  Bus();
  ~Bus() override;
  Bus(const Bus&) = delete;
  Bus& operator=(const Bus&) = delete;

  // --- topology (nodes are numbered from 1 in the order they are added) -----
  std::uint32_t AddHub();
  // A board with the board vendor id, one of the board product ids and the
  // revision of config; under config.hub, or a new hub of its own.
  std::uint32_t AddBoard(const BoardConfig& config = {});
  // A bare controller (controller vendor and product id); once its firmware
  // is loaded it behaves as a board with config and keeps its identity.
  std::uint32_t AddController(const BoardConfig& config = {}, std::uint16_t revision = 0x0A01);
  std::uint32_t AddForeign(const ForeignConfig& config = {});
  // Unplugs a device: it loses power and its handles die.
  void Detach(std::uint32_t node);
  // Plugs it in again: present after its re-enumeration delay.
  void Attach(std::uint32_t node);
  // Re-enumeration delay of every device now on the bus, or of one.
  void SetReenumDelay(double seconds);
  void SetReenumDelay(std::uint32_t node, double seconds);

  // --- inspectors --------------------------------------------------------------
  bool Present(std::uint32_t node);
  std::uint32_t HubOf(std::uint32_t node) const;
  bool HubEnabled(std::uint32_t hub) const;
  std::string PathOf(std::uint32_t node) const;
  std::string InstanceIdOf(std::uint32_t node) const;
  // nullptr for hubs and foreign members.
  BoardFirmware* Firmware(std::uint32_t node);
  const Controller* ControllerOf(std::uint32_t node) const;
  // Protocol violations of a device's controller core and firmware, and of
  // all devices.
  std::vector<std::string> Violations(std::uint32_t node) const;
  std::vector<std::string> AllViolations() const;
  // Open device files of the device's current attachment.
  int OpenFiles(std::uint32_t node) const;
  std::uint8_t CurrentAlt(std::uint32_t node) const;
  std::uint32_t PipeTimeoutMs(std::uint32_t node, std::uint8_t pipeId) const;
  // Times the device went away (detach, reset, power loss) since it was added.
  std::uint64_t Detachments(std::uint32_t node) const;

  // --- pl::Backend ----------------------------------------------------------------
  const char* Name() const override { return "sim"; }
  std::uint32_t ListOpen(const pl::ClassKey& key, unsigned flags, pl::BackendId* list) override;
  std::uint32_t ListAt(pl::BackendId list, std::uint32_t index, std::uint32_t* node) override;
  void ListClose(pl::BackendId list) override;
  std::uint32_t HardwareIds(pl::BackendId list, std::uint32_t node, std::string* ids) override;
  std::uint32_t InstanceId(pl::BackendId list, std::uint32_t node, std::string* id) override;
  std::uint32_t InterfaceAt(pl::BackendId list, std::uint32_t node, const pl::ClassKey& key,
                            std::uint32_t ordinal) override;
  std::uint32_t InterfacePath(pl::BackendId list, std::uint32_t node, std::uint32_t ordinal,
                              std::string* path) override;
  std::uint32_t FindByInstanceId(pl::BackendId list, const char* id, std::uint32_t* node) override;
  std::uint32_t NodeParent(std::uint32_t node, std::uint32_t* parent) override;
  std::uint32_t NodeInstanceId(std::uint32_t node, std::string* id) override;
  std::uint32_t SetChange(pl::BackendId list, std::uint32_t node, pl::NodeChange change) override;
  std::uint32_t RunChange(pl::BackendId list, std::uint32_t node) override;
  std::uint32_t PathOpen(const char* path, pl::BackendId* file, std::uint32_t* node) override;
  void FileClose(pl::BackendId file) override;
  std::uint32_t UsbOpen(pl::BackendId file, pl::BackendId* ifc) override;
  void UsbClose(pl::BackendId ifc) override;
  std::uint32_t SelectAlt(pl::BackendId ifc, std::uint8_t alt) override;
  std::uint32_t PipeAt(pl::BackendId ifc, std::uint8_t alt, std::uint8_t index, pl::PipeInfo* out) override;
  std::uint32_t SetTimeout(pl::BackendId ifc, std::uint8_t pipeId, std::uint32_t ms) override;
  std::uint32_t GetTimeout(pl::BackendId ifc, std::uint8_t pipeId, std::uint32_t* ms) override;
  std::uint32_t BulkRead(pl::BackendId ifc, std::uint8_t pipeId, std::uint8_t* buf, std::uint32_t len,
                         std::uint32_t* moved) override;
  std::uint32_t BulkWrite(pl::BackendId ifc, std::uint8_t pipeId, const std::uint8_t* buf, std::uint32_t len,
                          std::uint32_t* moved) override;
  std::uint32_t Control(pl::BackendId ifc, const pl::SetupPacket& setup, std::uint8_t* buf,
                        std::uint32_t* moved) override;
  std::uint32_t Descriptor(pl::BackendId ifc, std::uint8_t type, std::uint8_t index, std::uint16_t lang,
                           std::uint8_t* buf, std::uint32_t len, std::uint32_t* moved) override;
  std::uint32_t Abort(pl::BackendId ifc, std::uint8_t pipeId) override;
  std::uint32_t Flush(pl::BackendId ifc, std::uint8_t pipeId) override;
  std::uint32_t ResetPipe(pl::BackendId ifc, std::uint8_t pipeId) override;

 private:
  struct Device;
  struct List;
  struct Open {  // an open file or interface: its device and attachment
    std::uint32_t node;
    std::uint64_t generation;
  };

  Device* Find(std::uint32_t node);
  const Device* Find(std::uint32_t node) const;
  Device& NewDevice(int kind, int hub);
  void Refresh();
  void GoAway(Device& d);
  void PowerLoss(Device& d, bool boardReset);
  void Apply(Device& target, pl::NodeChange change);
  std::uint32_t Member(pl::BackendId list, std::uint32_t node, Device** out);
  std::uint32_t Live(pl::BackendId ifc, Device** out);
  std::uint32_t LivePipe(pl::BackendId ifc, std::uint8_t pipeId, Device** out);

  std::vector<std::unique_ptr<Device>> devices_;
  std::map<pl::BackendId, std::unique_ptr<List>> lists_;
  std::map<pl::BackendId, Open> files_;
  std::map<pl::BackendId, Open> ifcs_;
  std::set<std::string> issuedPaths_;
  pl::BackendId nextId_ = 1;
  std::uint32_t nextSerial_ = 1;
  std::uint32_t hubCount_ = 0;
};

// Installs a fresh bus as the USB back end for a scope (with an empty call
// log that records, and no fault rules) and removes it afterwards.
class ScopedBus {
 public:
  ScopedBus();
  ~ScopedBus();
  ScopedBus(const ScopedBus&) = delete;
  ScopedBus& operator=(const ScopedBus&) = delete;
  Bus& bus() { return bus_; }
  Bus* operator->() { return &bus_; }

 private:
  Bus bus_;
};

}  // namespace sim
