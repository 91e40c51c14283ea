// Simulated USB bus: topology, identity, presence, handles, pipes and the
// routing of transfers to each device's controller core and firmware.
#include "sim/bus.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "device/kvtarlok_identity.h"
#include "platform/clock.h"
#include "platform/usb_faults.h"
#include "platform/usb_recorder.h"

namespace sim {
namespace {

// Device::kind holds one of these as an int. A bare controller is built as a board and then
// relabelled by AddController, so it keeps the board's controller and firmware.
enum Kind { kHub, kBoard, kBareController, kForeign };

// Alternate setting 1: the six pipes of the board.
struct PipeRow {
  std::uint8_t id;
  std::uint16_t maxPacket;
};
// The order of this table is the order PipeAt reports pipes in and the order of the endpoint
// descriptors. The 0x80 bit marks an IN pipe, which BulkRead and BulkWrite both test.
constexpr PipeRow kPipes[] = {{0x01, 64}, {0x81, 64}, {0x02, 512}, {0x04, 512}, {0x86, 512}, {0x88, 512}};
constexpr std::uint8_t kCommandPipe = 0x01;
constexpr std::uint8_t kStreamPipe = 0x86;

// Linear search over the six rows. Null for any id not in the table, which LivePipe turns into
// kErrInvalidParam.
const PipeRow* PipeOf(std::uint8_t id) {
  for (const PipeRow& p : kPipes)
    if (p.id == id) return &p;
  return nullptr;
}

// Always passes three numbers, and a format with fewer conversions ignores the extras. Output
// longer than 63 characters is cut off by snprintf. Example: "USB\\VID_%04X&PID_%04X\\SIM%04u"
// with serial 7 ends in "SIM0007".
std::string Format(const char* fmt, unsigned a, unsigned b, unsigned c = 0) {
  char text[64];
  std::snprintf(text, sizeof text, fmt, a, b, c);
  return text;
}

// Byte-wise comparison after toupper, and lengths must match first. The cast to unsigned char
// keeps toupper's argument in its defined range for bytes above 0x7F.
bool SameIgnoringCase(const std::string& a, const char* b) {
  std::size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Reads whichever clock is installed, so two calls may return different times on a running clock.
double Now() { return pl::ActiveClock().Now(); }

}  // namespace

// node is this device's 1-based index in devices_, which Find relies on. Devices are never
// removed, so a node number stays valid for the life of the bus.
struct Bus::Device {
  int kind = kHub;
  std::uint32_t node = 0;
  std::uint32_t hub = 0;  // parent hub node (0 for hubs)
  std::uint16_t vid = 0, pid = 0, revision = 0;
  bool mixedCaseIds = false;
  ForeignConfig::Ids ids = ForeignConfig::Ids::Normal;
  // Handed out verbatim as the hardware-id multi-string for hubs and for foreign devices with
  // Ids::Raw.
  std::string rawIds;
  std::string instanceId;
  std::string path;
  // Seconds between a (re)attach request and the device appearing. Boards take theirs from
  // BoardConfig.
  double reenumDelay = 1.2;

  // Presence. A device is attached, or waits to attach at attachAt (kForever:
  // until it is plugged in or its hub is enabled).
  bool attached = true;
  bool pluggedIn = true;
  bool hubEnabled = true;  // hubs: ports powered
  double attachAt = pl::kForever;
  double unplugAt = pl::kForever;  // the cable is pulled then (fault knob)
  // PathOpen records the generation, and UsbOpen and Live compare against it. Any handle opened
  // before a detachment therefore fails with kErrDeviceGone, even after the device is back.
  std::uint64_t generation = 0;  // counts detachments; handles of older ones are dead

  // USB interface state of the current attachment.
  std::uint8_t alt = 0;
  // Per-pipe time-outs in milliseconds. A missing entry reads as 0, which BulkRead and BulkWrite
  // treat as waiting without limit. The map is cleared on each attach.
  std::map<std::uint8_t, std::uint32_t> timeouts;

  std::unique_ptr<Controller> controller;
  std::unique_ptr<BoardFirmware> firmware;
};

// members is a snapshot of node numbers taken at ListOpen. changes holds what SetChange staged,
// per node, until RunChange applies it.
struct Bus::List {
  std::vector<std::uint32_t> members;
  std::map<std::uint32_t, pl::NodeChange> changes;
};

Bus::Bus() = default;
Bus::~Bus() = default;

// Node 0 means "no node" (a hub's parent), so it and any number past the end yield null.
Bus::Device* Bus::Find(std::uint32_t node) {
  if (node == 0 || node > devices_.size()) return nullptr;
  return devices_[node - 1].get();
}

const Bus::Device* Bus::Find(std::uint32_t node) const {
  if (node == 0 || node > devices_.size()) return nullptr;
  return devices_[node - 1].get();
}

// A non-hub device with hub < 0 gets a fresh hub created first, so the hub takes the lower node
// number. Example: on an empty bus, AddBoard with hub -1 makes hub node 1 and board node 2. Naming
// an existing node that is not a hub throws.
Bus::Device& Bus::NewDevice(int kind, int hub) {
  std::uint32_t parent = 0;
  if (kind != kHub) {
    if (hub < 0) {
      parent = AddHub();
    } else {
      const Device* h = Find(static_cast<std::uint32_t>(hub));
      if (!h || h->kind != kHub) throw std::invalid_argument("sim::Bus: hub is not a hub node");
      parent = h->node;
    }
  }
  auto d = std::make_unique<Device>();
  d->kind = kind;
  d->node = static_cast<std::uint32_t>(devices_.size()) + 1;
  d->hub = parent;
  devices_.push_back(std::move(d));
  return *devices_.back();
}

std::uint32_t Bus::AddHub() {
  Device& d = NewDevice(kHub, -1);
  ++hubCount_;
  // hubCount_ numbers the instance ids SIMHUB1, SIMHUB2, and so on. rawIds is one id followed by
  // two NULs, the terminator of an empty-ended multi-string.
  d.instanceId = "USB\\ROOT_HUB20\\SIMHUB" + std::to_string(hubCount_);
  d.rawIds = std::string("USB\\ROOT_HUB20") + '\0' + '\0';
  return d.node;
}

std::uint32_t Bus::AddBoard(const BoardConfig& config) {
  Device& d = NewDevice(kBoard, config.hub);
  d.vid = KvTarlokBoardVendorId;
  d.pid = KvTarlokBoardProductIds[config.secondProductId ? 1 : 0];
  d.revision = config.revision;
  d.mixedCaseIds = config.mixedCaseIds;
  // A serial of 0 in the config means "take the next free number".
  std::uint32_t serial = config.serial ? config.serial : nextSerial_++;
  d.instanceId = Format("USB\\VID_%04X&PID_%04X\\SIM%04u", d.vid, d.pid, serial);
  d.path = "sim:board/" + std::to_string(d.node);
  d.reenumDelay = config.reenumDelay;
  // A negative unplugAfter means the cable is never pulled. Otherwise Refresh pulls it at the
  // first call at or after this time.
  if (config.unplugAfter >= 0) d.unplugAt = Now() + config.unplugAfter;
  d.controller = std::make_unique<Controller>(config.acceptAnyImage);
  d.firmware = std::make_unique<BoardFirmware>(config);
  return d.node;
}

// Built through AddBoard and then given the controller's own ids. With config.serial 0, AddBoard
// has already drawn one number from nextSerial_ and this draws the next, so the counter advances
// by two.
std::uint32_t Bus::AddController(const BoardConfig& config, std::uint16_t revision) {
  std::uint32_t node = AddBoard(config);
  Device& d = *Find(node);
  d.kind = kBareController;
  d.vid = KvTarlokControllerVendorId;
  d.pid = KvTarlokControllerProductId;
  d.revision = revision;
  std::uint32_t serial = config.serial ? config.serial : nextSerial_++;
  d.instanceId = Format("USB\\VID_%04X&PID_%04X\\SIM%04u", d.vid, d.pid, serial);
  d.path = "sim:controller/" + std::to_string(d.node);
  return node;
}

// No controller and no firmware: UsbOpen answers kErrGenFailure and Firmware() returns null for
// these nodes.
std::uint32_t Bus::AddForeign(const ForeignConfig& config) {
  Device& d = NewDevice(kForeign, config.hub);
  d.vid = config.vid;
  d.pid = config.pid;
  d.revision = config.revision;
  d.mixedCaseIds = config.mixedCaseIds;
  d.ids = config.ids;
  d.rawIds = config.raw;
  d.instanceId = config.instanceId.empty()
                     ? Format("USB\\VID_%04X&PID_%04X\\SIM%04u", d.vid, d.pid, nextSerial_++)
                     : config.instanceId;
  d.path = "sim:device/" + std::to_string(d.node);
  return d.node;
}

// --- presence ----------------------------------------------------------------------

// Attaches every device whose re-enumeration is due.
void Bus::Refresh() {
  double now = Now();
  for (auto& p : devices_) {
    Device& d = *p;
    // A scheduled unplug is handled before the attach test. Because pluggedIn is then false, the
    // same pass cannot attach the device again.
    if (d.unplugAt <= now) {
      d.unplugAt = pl::kForever;
      d.pluggedIn = false;
      d.attachAt = pl::kForever;
      PowerLoss(d, false);
      GoAway(d);
    }
    // Attaching needs the cable in, a due attachAt and, for devices under a hub, that hub's ports
    // powered. Hubs have hub 0, so Find returns null and they skip the hub test.
    if (d.attached || !d.pluggedIn || d.attachAt > now) continue;
    const Device* hub = Find(d.hub);
    if (hub && !hub->hubEnabled) continue;
    d.attached = true;
    d.attachAt = pl::kForever;
    // Every new attachment starts in alternate setting 0 with no pipe time-outs set.
    d.alt = 0;
    d.timeouts.clear();
  }
}

// generation only grows on a real detachment, so calling this on an absent device leaves handles
// as they are.
void Bus::GoAway(Device& d) {
  if (d.attached) {
    d.attached = false;
    ++d.generation;
  }
}

// The controller goes back to its power-on state and the firmware loses its state. boardReset
// tells the firmware which kind of loss clears which wedge.
void Bus::PowerLoss(Device& d, bool boardReset) {
  if (d.controller) d.controller->PowerOn();
  if (d.firmware) d.firmware->PowerLoss(Now(), boardReset);
}

void Bus::Detach(std::uint32_t node) {
  Device* d = Find(node);
  if (!d || d->kind == kHub) return;
  // Uses the unplug path of Refresh, which sets pluggedIn false and attachAt to kForever. The
  // device stays away until Attach.
  d->unplugAt = Now();  // the next refresh, at once, unplugs it
  Refresh();
}

void Bus::Attach(std::uint32_t node) {
  // Refreshing first lets a pending unplug take effect before pluggedIn is tested. Only an
  // unplugged, non-hub device is affected. Example: reenumDelay 1.2 at t=10 makes it present on
  // the first Refresh at or after t=11.2.
  Refresh();
  Device* d = Find(node);
  if (!d || d->kind == kHub || d->pluggedIn) return;
  d->pluggedIn = true;
  d->attachAt = Now() + d->reenumDelay;
  Refresh();
}

void Bus::SetReenumDelay(double seconds) {
  // Hubs are included. An attachAt already scheduled keeps its time; only later attachments use
  // the new delay.
  for (auto& d : devices_) d->reenumDelay = seconds;
}

void Bus::SetReenumDelay(std::uint32_t node, double seconds) {
  if (Device* d = Find(node)) d->reenumDelay = seconds;
}

// A state change on a hub acts on every device under it; on a device, on it
// alone. Restart is a USB port reset; Disable cuts the port's power until
// Enable.
void Bus::Apply(Device& target, pl::NodeChange change) {
  std::vector<Device*> devices;
  if (target.kind == kHub) {
    for (auto& d : devices_)
      if (d->hub == target.node) devices.push_back(d.get());
  } else {
    devices.push_back(&target);
  }
  double now = Now();
  switch (change) {
    case pl::NodeChange::Restart:
      // A restart of a hub whose ports are off does nothing.
      if (target.kind == kHub && !target.hubEnabled) return;
      for (Device* d : devices) {
        // Skips devices with the cable out, or absent with no attach pending, such as those under
        // a disabled hub. A device already waiting to attach gets PortReset and its attach time
        // pushed back.
        if (!d->pluggedIn || (!d->attached && d->attachAt == pl::kForever)) continue;
        if (d->firmware) d->firmware->PortReset(now);
        GoAway(*d);
        d->attachAt = now + d->reenumDelay;
      }
      break;
    case pl::NodeChange::Disable:
      if (target.kind == kHub) target.hubEnabled = false;
      for (Device* d : devices) {
        // PowerLoss is only called for devices that are present or about to attach, so one already
        // without power does not lose it twice. attachAt kForever keeps them away until Enable.
        if (d->attached || d->attachAt != pl::kForever) PowerLoss(*d, false);
        GoAway(*d);
        d->attachAt = pl::kForever;
      }
      break;
    case pl::NodeChange::Enable:
      if (target.kind == kHub) target.hubEnabled = true;
      for (Device* d : devices)
        if (d->pluggedIn && !d->attached && d->attachAt == pl::kForever) d->attachAt = now + d->reenumDelay;
      break;
  }
  // Applies at once any attach that is already due, for example with a reenumDelay of 0.
  Refresh();
}

// --- inspectors ------------------------------------------------------------------------

bool Bus::Present(std::uint32_t node) {
  // Refreshes first, so a due unplug or attach shows up in the answer.
  Refresh();
  const Device* d = Find(node);
  return d && d->attached;
}

std::uint32_t Bus::HubOf(std::uint32_t node) const {
  const Device* d = Find(node);
  return d ? d->hub : 0;
}

bool Bus::HubEnabled(std::uint32_t hub) const {
  const Device* d = Find(hub);
  return d && d->kind == kHub && d->hubEnabled;
}

std::string Bus::PathOf(std::uint32_t node) const {
  const Device* d = Find(node);
  return d ? d->path : std::string();
}

std::string Bus::InstanceIdOf(std::uint32_t node) const {
  const Device* d = Find(node);
  return d ? d->instanceId : std::string();
}

BoardFirmware* Bus::Firmware(std::uint32_t node) {
  Device* d = Find(node);
  return d ? d->firmware.get() : nullptr;
}

const Controller* Bus::ControllerOf(std::uint32_t node) const {
  const Device* d = Find(node);
  return d ? d->controller.get() : nullptr;
}

std::vector<std::string> Bus::Violations(std::uint32_t node) const {
  std::vector<std::string> out;
  const Device* d = Find(node);
  if (!d) return out;
  // Controller lines come first, then the firmware's, in their own order.
  if (d->controller) out = d->controller->Violations();
  if (d->firmware) {
    const std::vector<std::string>& fw = d->firmware->Violations();
    out.insert(out.end(), fw.begin(), fw.end());
  }
  return out;
}

std::vector<std::string> Bus::AllViolations() const {
  std::vector<std::string> out;
  for (const auto& d : devices_) {
    for (const std::string& v : Violations(d->node)) out.push_back("node " + std::to_string(d->node) + ": " + v);
  }
  return out;
}

int Bus::OpenFiles(std::uint32_t node) const {
  const Device* d = Find(node);
  if (!d) return 0;
  int n = 0;
  for (const auto& f : files_)
    if (f.second.node == node && f.second.generation == d->generation) ++n;
  return n;
}

std::uint8_t Bus::CurrentAlt(std::uint32_t node) const {
  const Device* d = Find(node);
  return d ? d->alt : 0;
}

std::uint32_t Bus::PipeTimeoutMs(std::uint32_t node, std::uint8_t pipeId) const {
  const Device* d = Find(node);
  if (!d) return 0;
  auto it = d->timeouts.find(pipeId);
  return it == d->timeouts.end() ? 0 : it->second;
}

std::uint64_t Bus::Detachments(std::uint32_t node) const {
  const Device* d = Find(node);
  return d ? d->generation : 0;
}

// --- discovery ----------------------------------------------------------------------------

std::uint32_t Bus::ListOpen(const pl::ClassKey& key, unsigned flags, pl::BackendId* list) {
  Refresh();
  auto l = std::make_unique<List>();
  const bool interfaces = (flags & pl::kInterfaceClass) != 0;
  for (const auto& d : devices_) {
    // The interface key matches every non-hub kind, foreign devices included. The hub class
    // matches hubs only. Any other key gives an empty list that still returns kOk.
    bool member = interfaces ? (key == KvTarlokInterfaceGuid && d->kind != kHub)
                             : (key == pl::kUsbHubClass && d->kind == kHub);
    // With kPresent, detached devices are left out; without it, every matching node is listed.
    if (member && (d->attached || !(flags & pl::kPresent))) l->members.push_back(d->node);
  }
  *list = nextId_++;
  lists_[*list] = std::move(l);
  return pl::kOk;
}

std::uint32_t Bus::ListAt(pl::BackendId list, std::uint32_t index, std::uint32_t* node) {
  auto it = lists_.find(list);
  if (it == lists_.end()) return pl::kErrInvalidHandle;
  // kErrNoMoreItems is how a caller learns it has walked past the last member.
  if (index >= it->second->members.size()) return pl::kErrNoMoreItems;
  *node = it->second->members[index];
  return pl::kOk;
}

void Bus::ListClose(pl::BackendId list) { lists_.erase(list); }

std::uint32_t Bus::Member(pl::BackendId list, std::uint32_t node, Device** out) {
  Refresh();
  auto it = lists_.find(list);
  if (it == lists_.end()) return pl::kErrInvalidHandle;
  const std::vector<std::uint32_t>& m = it->second->members;
  // Membership in the snapshot is checked, not presence. Callers that need the device attached
  // test that themselves.
  if (std::find(m.begin(), m.end(), node) == m.end()) return pl::kErrInvalidParam;
  *out = Find(node);
  return pl::kOk;
}

std::uint32_t Bus::HardwareIds(pl::BackendId list, std::uint32_t node, std::string* ids) {
  Device* d = nullptr;
  if (std::uint32_t err = Member(list, node, &d)) return err;
  // Attached is tested here, so a member that has since gone away gives kErrDeviceGone instead of
  // ids.
  if (!d->attached) return pl::kErrDeviceGone;
  if (d->kind == kHub || d->ids == ForeignConfig::Ids::Raw) {
    *ids = d->rawIds;
    return pl::kOk;
  }
  if (d->ids == ForeignConfig::Ids::Unreadable) return pl::kErrFileNotFound;
  // The mixed-case forms also print lowercase hex digits.
  const char* full = d->mixedCaseIds ? "USB\\Vid_%04x&Pid_%04x&Rev_%04x" : "USB\\VID_%04X&PID_%04X&REV_%04X";
  const char* brief = d->mixedCaseIds ? "USB\\Vid_%04x&Pid_%04x" : "USB\\VID_%04X&PID_%04X";
  *ids = Format(full, d->vid, d->pid, d->revision) + '\0' + Format(brief, d->vid, d->pid) + '\0';
  if (d->ids == ForeignConfig::Ids::Oversized) {
    // Appends 33-byte class entries until the text passes 600 bytes. Example: 31 + 22 = 53 bytes
    // of ids take 17 entries, giving 614, and then 615 with the final NUL.
    for (unsigned i = 0; ids->size() <= 600; ++i)
      *ids += Format("USB\\Class_FF&SubClass_%02X&Prot_%02X", i & 0xFF, (i * 7) & 0xFF) + '\0';
  }
  *ids += '\0';
  return pl::kOk;
}

std::uint32_t Bus::InstanceId(pl::BackendId list, std::uint32_t node, std::string* id) {
  Device* d = nullptr;
  if (std::uint32_t err = Member(list, node, &d)) return err;
  *id = d->instanceId;
  return pl::kOk;
}

std::uint32_t Bus::InterfaceAt(pl::BackendId list, std::uint32_t node, const pl::ClassKey& key,
                               std::uint32_t ordinal) {
  Device* d = nullptr;
  if (std::uint32_t err = Member(list, node, &d)) return err;
  // Every non-hub member offers exactly one interface, ordinal 0, under the board's interface key.
  // Foreign devices are included.
  if (d->kind == kHub || key != KvTarlokInterfaceGuid || ordinal != 0) return pl::kErrNoMoreItems;
  return pl::kOk;
}

std::uint32_t Bus::InterfacePath(pl::BackendId list, std::uint32_t node, std::uint32_t ordinal,
                                 std::string* path) {
  Device* d = nullptr;
  if (std::uint32_t err = Member(list, node, &d)) return err;
  if (d->kind == kHub || ordinal != 0) return pl::kErrNoMoreItems;
  // Recording the path here is what later lets PathOpen accept it.
  issuedPaths_.insert(d->path);
  *path = d->path;
  return pl::kOk;
}

std::uint32_t Bus::FindByInstanceId(pl::BackendId list, const char* id, std::uint32_t* node) {
  auto it = lists_.find(list);
  if (it == lists_.end()) return pl::kErrInvalidHandle;
  for (std::uint32_t n : it->second->members) {
    // Returns the first list member that matches, ignoring case; attachment is not checked.
    if (SameIgnoringCase(Find(n)->instanceId, id)) {
      *node = n;
      return pl::kOk;
    }
  }
  return pl::kErrNoMoreItems;
}

std::uint32_t Bus::NodeParent(std::uint32_t node, std::uint32_t* parent) {
  const Device* d = Find(node);
  // Hubs have no parent node, and asking for one gives kErrFileNotFound.
  if (!d || d->hub == 0) return pl::kErrFileNotFound;
  *parent = d->hub;
  return pl::kOk;
}

std::uint32_t Bus::NodeInstanceId(std::uint32_t node, std::string* id) {
  const Device* d = Find(node);
  if (!d) return pl::kErrFileNotFound;
  *id = d->instanceId;
  return pl::kOk;
}

std::uint32_t Bus::SetChange(pl::BackendId list, std::uint32_t node, pl::NodeChange change) {
  Device* d = nullptr;
  if (std::uint32_t err = Member(list, node, &d)) return err;
  // A later call for the same node replaces the staged change. Nothing happens until RunChange.
  lists_[list]->changes[node] = change;
  return pl::kOk;
}

std::uint32_t Bus::RunChange(pl::BackendId list, std::uint32_t node) {
  Device* d = nullptr;
  if (std::uint32_t err = Member(list, node, &d)) return err;
  auto& changes = lists_[list]->changes;
  auto it = changes.find(node);
  // The staged change is kept after it runs, so RunChange can apply it again.
  if (it == changes.end()) return pl::kErrInvalidParam;
  Apply(*d, it->second);
  return pl::kOk;
}

// --- device file ------------------------------------------------------------------------------

std::uint32_t Bus::PathOpen(const char* path, pl::BackendId* file, std::uint32_t* node) {
  Refresh();
  // Only tokens this bus handed out resolve; nothing else is ever opened.
  if (!issuedPaths_.count(path)) return pl::kErrFileNotFound;
  Device* d = nullptr;
  for (auto& p : devices_)
    if (p->path == path) d = p.get();
  if (!d || !d->attached) return pl::kErrFileNotFound;
  *node = d->node;
  // One open file per attachment. node is already filled in when access is denied.
  if (OpenFiles(d->node) > 0) return pl::kErrAccessDenied;
  *file = nextId_++;
  files_[*file] = Open{d->node, d->generation};
  return pl::kOk;
}

void Bus::FileClose(pl::BackendId file) { files_.erase(file); }

// --- USB interface ------------------------------------------------------------------------------

std::uint32_t Bus::UsbOpen(pl::BackendId file, pl::BackendId* ifc) {
  Refresh();
  auto it = files_.find(file);
  if (it == files_.end()) return pl::kErrInvalidHandle;
  Device* d = Find(it->second.node);
  // A file from an earlier attachment fails here even if the same device is present again.
  if (!d->attached || d->generation != it->second.generation) return pl::kErrDeviceGone;
  if (!d->controller) return pl::kErrGenFailure;  // not an interface of ours
  *ifc = nextId_++;
  ifcs_[*ifc] = it->second;
  return pl::kOk;
}

void Bus::UsbClose(pl::BackendId ifc) { ifcs_.erase(ifc); }

// The common check for every interface call. Refreshing first means a scheduled unplug or attach
// is applied before the handle is judged.
std::uint32_t Bus::Live(pl::BackendId ifc, Device** out) {
  Refresh();
  auto it = ifcs_.find(ifc);
  if (it == ifcs_.end()) return pl::kErrInvalidHandle;
  Device* d = Find(it->second.node);
  if (!d->attached || d->generation != it->second.generation) return pl::kErrDeviceGone;
  *out = d;
  return pl::kOk;
}

// A pipe of the current alternate setting.
std::uint32_t Bus::LivePipe(pl::BackendId ifc, std::uint8_t pipeId, Device** out) {
  if (std::uint32_t err = Live(ifc, out)) return err;
  // Pipes exist only in alternate setting 1. In setting 0, every pipe call fails with
  // kErrInvalidParam.
  if ((*out)->alt != 1 || !PipeOf(pipeId)) return pl::kErrInvalidParam;
  return pl::kOk;
}

std::uint32_t Bus::SelectAlt(pl::BackendId ifc, std::uint8_t alt) {
  Device* d = nullptr;
  if (std::uint32_t err = Live(ifc, &d)) return err;
  // Only settings 0 and 1 exist, matching the two interface descriptors.
  if (alt > 1) return pl::kErrInvalidParam;
  d->alt = alt;
  return pl::kOk;
}

std::uint32_t Bus::PipeAt(pl::BackendId ifc, std::uint8_t alt, std::uint8_t index, pl::PipeInfo* out) {
  Device* d = nullptr;
  if (std::uint32_t err = Live(ifc, &d)) return err;
  // Indexes kPipes directly. Every entry is reported as a bulk pipe.
  if (alt != 1 || index >= sizeof kPipes / sizeof kPipes[0]) return pl::kErrNoMoreItems;
  *out = pl::PipeInfo{pl::kPipeBulk, kPipes[index].id, kPipes[index].maxPacket, 0};
  return pl::kOk;
}

std::uint32_t Bus::SetTimeout(pl::BackendId ifc, std::uint8_t pipeId, std::uint32_t ms) {
  Device* d = nullptr;
  if (std::uint32_t err = LivePipe(ifc, pipeId, &d)) return err;
  // Kept until the next attachment clears the map.
  d->timeouts[pipeId] = ms;
  return pl::kOk;
}

std::uint32_t Bus::GetTimeout(pl::BackendId ifc, std::uint8_t pipeId, std::uint32_t* ms) {
  Device* d = nullptr;
  if (std::uint32_t err = LivePipe(ifc, pipeId, &d)) return err;
  *ms = PipeTimeoutMs(d->node, pipeId);
  return pl::kOk;
}

std::uint32_t Bus::BulkRead(pl::BackendId ifc, std::uint8_t pipeId, std::uint8_t* buf, std::uint32_t len,
                            std::uint32_t* moved) {
  *moved = 0;
  Device* d = nullptr;
  if (std::uint32_t err = LivePipe(ifc, pipeId, &d)) return err;
  // OUT pipes cannot be read.
  if (!(pipeId & 0x80)) return pl::kErrInvalidParam;
  if (len == 0) return pl::kOk;
  // The stream pipe moves whole 64-byte packets only: a smaller read can
  // never be served.
  if (pipeId == kStreamPipe && len < 64) return pl::kErrInvalidParam;
  std::uint32_t ms = PipeTimeoutMs(d->node, pipeId);
  pl::Clock& clock = pl::ActiveClock();
  BoardFirmware& fw = *d->firmware;
  // A time-out of 0 waits without limit. Otherwise the firmware derives the deadline from the
  // time-out, so a host stall on the stream pipe can hold it back. Example: 500 ms starts as a 0.5
  // s wait.
  double deadline = ms == 0 ? pl::kForever : fw.ReadDeadline(pipeId, clock.Now(), ms / 1000.0);
  Controller& ctl = *d->controller;
  // Without running firmware the IN endpoints NAK; 0x88 never has data.
  auto answering = [&] { return ctl.FirmwareRunning() && fw.Running() && pipeId != 0x88; };
  std::uint32_t n = 0;
  // WaitFor gets the deadline, a try that reads and reports whether bytes moved, and the next time
  // worth trying. Without running firmware that time is kForever, so only the deadline can end the
  // wait. 0x88 never answers and always times out, or waits forever with a time-out of 0.
  bool ok = clock.WaitFor(
      deadline,
      [&] {
        if (answering()) n = fw.Read(pipeId, clock.Now(), buf, len);
        return n > 0;
      },
      [&] { return answering() ? fw.NextReady(pipeId, clock.Now()) : pl::kForever; });
  // On time-out, moved stays 0.
  if (!ok) return pl::kErrSemTimeout;
  *moved = n;
  return pl::kOk;
}

std::uint32_t Bus::BulkWrite(pl::BackendId ifc, std::uint8_t pipeId, const std::uint8_t* buf,
                             std::uint32_t len, std::uint32_t* moved) {
  *moved = 0;
  Device* d = nullptr;
  if (std::uint32_t err = LivePipe(ifc, pipeId, &d)) return err;
  if (pipeId & 0x80) return pl::kErrInvalidParam;
  // Writes to 0x02 and 0x04 are reported as fully moved and dropped. A zero-length write to the
  // command pipe returns kOk with nothing moved.
  if (pipeId != kCommandPipe || len == 0) {  // the unused OUT pipes drop what they get
    *moved = len;
    return pl::kOk;
  }
  pl::Clock& clock = pl::ActiveClock();
  BoardFirmware& fw = *d->firmware;
  // The firmware sees a write only while both the controller's CPU and the firmware run. A refused
  // write falls through to the time-out below.
  if (d->controller->FirmwareRunning() && fw.Running() && fw.WriteCommands(clock.Now(), buf, len)) {
    *moved = len;
    if (fw.TakeBoardResetRequest()) {
      // The board resets itself: it drops off the bus at once and comes back
      // as after power-on.
      PowerLoss(*d, true);
      GoAway(*d);
      d->attachAt = clock.Now() + d->reenumDelay;
    }
    return pl::kOk;
  }
  // Nobody takes the message: the OUT pipe NAKs until its time-out.
  std::uint32_t ms = PipeTimeoutMs(d->node, pipeId);
  double deadline = ms == 0 ? pl::kForever : clock.Now() + ms / 1000.0;
  // The try never succeeds, so this only passes time until the deadline; with a time-out of 0 it
  // never returns. The result is always kErrSemTimeout.
  clock.WaitFor(deadline, [] { return false; }, [] { return pl::kForever; });
  return pl::kErrSemTimeout;
}

namespace {

std::vector<std::uint8_t> DeviceDescriptor(std::uint16_t vid, std::uint16_t pid, std::uint16_t rev) {
  // An 18-byte USB 2.0 device descriptor with vendor-specific class codes, a 64-byte control
  // endpoint, little-endian vid, pid and revision, no string indices and one configuration.
  return {18,   1,          0x00,       0x02,      0xFF,       0xFF, 0xFF, 64, static_cast<std::uint8_t>(vid),
          static_cast<std::uint8_t>(vid >> 8), static_cast<std::uint8_t>(pid), static_cast<std::uint8_t>(pid >> 8),
          static_cast<std::uint8_t>(rev), static_cast<std::uint8_t>(rev >> 8), 0, 0, 0, 1};
}

std::vector<std::uint8_t> ConfigurationDescriptor() {
  std::vector<std::uint8_t> c = {9, 2, 0, 0, 1, 1, 0, 0x80, 50,   // configuration: one interface, 100 mA
                                 9, 4, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0,  // interface 0, alt 0: no endpoints
                                 9, 4, 0, 1, 6, 0xFF, 0xFF, 0xFF, 0};  // alt 1: six endpoints
  // Each pipe becomes a 7-byte bulk endpoint descriptor (attribute 2, interval 0) with a
  // little-endian maximum packet size.
  for (const PipeRow& p : kPipes) {
    std::uint8_t e[] = {7, 5, p.id, 2, static_cast<std::uint8_t>(p.maxPacket),
                        static_cast<std::uint8_t>(p.maxPacket >> 8), 0};
    c.insert(c.end(), e, e + 7);
  }
  // The total length is only known once the endpoints are appended: 9 + 9 + 9 + 6 × 7 = 69, stored
  // little-endian in bytes 2 and 3.
  c[2] = static_cast<std::uint8_t>(c.size());
  c[3] = static_cast<std::uint8_t>(c.size() >> 8);
  return c;
}

std::uint32_t CopyDescriptor(const std::vector<std::uint8_t>& d, std::uint8_t* buf, std::uint32_t len) {
  // Short requests get the leading bytes. Example: a 9-byte read of the configuration returns its
  // header carrying the total of 69, so the host can ask again for all of it.
  std::uint32_t n = std::min<std::uint32_t>(len, static_cast<std::uint32_t>(d.size()));
  if (n) std::memcpy(buf, d.data(), n);
  return n;
}

}  // namespace

std::uint32_t Bus::Control(pl::BackendId ifc, const pl::SetupPacket& setup, std::uint8_t* buf,
                           std::uint32_t* moved) {
  *moved = 0;
  Device* d = nullptr;
  if (std::uint32_t err = Live(ifc, &d)) return err;
  const bool in = (setup.requestType & 0x80) != 0;
  // Bits 5-6 of bmRequestType: 0x40 is a vendor request and 0 a standard one.
  const int type = setup.requestType & 0x60;
  double now = Now();
  if (type == 0x40 && setup.request == Controller::kLoadRequest) {
    if (in) {
      // A load read reports the full requested length as moved once the controller accepts it.
      if (!d->controller->LoadRead(setup.value, buf, setup.length)) return pl::kErrGenFailure;
      *moved = setup.length;
      return pl::kOk;
    }
    Controller::CpuEvent event = Controller::CpuEvent::None;
    if (!d->controller->LoadWrite(setup.value, buf, setup.length, &event)) return pl::kErrGenFailure;
    // Boot only follows a release onto an image the controller runs. Any other CPU event, a hold
    // or a release onto a wrong image, halts the firmware.
    if (event == Controller::CpuEvent::Released && d->controller->FirmwareRunning())
      d->firmware->Boot(now);
    else if (event != Controller::CpuEvent::None)
      d->firmware->Halt(now);
    *moved = setup.length;
    return pl::kOk;
  }
  if (type == 0 && in && setup.request == 6) {  // GET_DESCRIPTOR
    std::uint32_t n = 0;
    if (std::uint32_t err = Descriptor(ifc, static_cast<std::uint8_t>(setup.value >> 8),
                                       static_cast<std::uint8_t>(setup.value), setup.index, buf, setup.length, &n))
      return err;
    *moved = n;
    return pl::kOk;
  }
  if (type == 0 && in && setup.request == 0) {  // GET_STATUS: not halted, bus powered
    // Two zero bytes, or fewer if the host asked for fewer.
    std::uint32_t n = std::min<std::uint32_t>(2, setup.length);
    std::memset(buf, 0, n);
    *moved = n;
    return pl::kOk;
  }
  return pl::kErrGenFailure;  // any other request stalls
}

// The language id is ignored. Only the device descriptor (type 1) and configuration descriptor
// (type 2), each at index 0, exist; anything else stalls.
std::uint32_t Bus::Descriptor(pl::BackendId ifc, std::uint8_t type, std::uint8_t index, std::uint16_t,
                              std::uint8_t* buf, std::uint32_t len, std::uint32_t* moved) {
  *moved = 0;
  Device* d = nullptr;
  if (std::uint32_t err = Live(ifc, &d)) return err;
  if (type == 1 && index == 0) {
    *moved = CopyDescriptor(DeviceDescriptor(d->vid, d->pid, d->revision), buf, len);
  } else if (type == 2 && index == 0) {
    *moved = CopyDescriptor(ConfigurationDescriptor(), buf, len);
  } else {
    return pl::kErrGenFailure;
  }
  return pl::kOk;
}

// Only checks the handle and pipe; no firmware or time-out state changes. Flush and ResetPipe
// below behave the same way.
std::uint32_t Bus::Abort(pl::BackendId ifc, std::uint8_t pipeId) {
  Device* d = nullptr;
  return LivePipe(ifc, pipeId, &d);
}

std::uint32_t Bus::Flush(pl::BackendId ifc, std::uint8_t pipeId) {
  Device* d = nullptr;
  return LivePipe(ifc, pipeId, &d);
}

std::uint32_t Bus::ResetPipe(pl::BackendId ifc, std::uint8_t pipeId) {
  Device* d = nullptr;
  return LivePipe(ifc, pipeId, &d);
}

ScopedBus::ScopedBus() {
  // Starts each bus with recording enabled and emptied and no fault settings. The bus is installed
  // as the platform backend last; the destructor uninstalls it.
  pl::rec::Enable(true);
  pl::rec::Clear();
  pl::fault::Clear();
  pl::InstallBackend(&bus_);
}

ScopedBus::~ScopedBus() { pl::InstallBackend(nullptr); }

}  // namespace sim
