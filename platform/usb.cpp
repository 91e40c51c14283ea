// USB and device-discovery layer of the platform: the fixed-name calls.
//
// Each call checks its handle and arguments, asks the fault rules whether to
// misbehave, forwards to the installed back end, applies the buffer rules of
// the text calls, logs itself and sets the thread's last error on failure.
// Handles are this layer's own numbers, never reused, so a released or
// foreign handle is refused with kErrInvalidHandle whatever the back end.
#include "platform/usb.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/usb_backend.h"
#include "platform/usb_faults.h"
#include "platform/usb_recorder.h"

namespace pl {

// Our own key for the class of hubs and host controllers
// ({f1ca2769-b74b-4a66-a69f-31a65658e617}).
const ClassKey kUsbHubClass{{0xF1, 0xCA, 0x27, 0x69, 0xB7, 0x4B, 0x4A, 0x66, 0xA6, 0x9F, 0x31, 0xA6, 0x56, 0x58,
                             0xE6, 0x17}};

std::uint32_t Backend::Descriptor(BackendId, std::uint8_t, std::uint8_t, std::uint16_t, std::uint8_t*,
                                  std::uint32_t, std::uint32_t*) {
  return kErrGenFailure;
}
std::uint32_t Backend::Abort(BackendId, std::uint8_t) { return kErrGenFailure; }
std::uint32_t Backend::Flush(BackendId, std::uint8_t) { return kErrGenFailure; }
std::uint32_t Backend::ResetPipe(BackendId, std::uint8_t) { return kErrGenFailure; }

namespace {

// Each thread keeps its own last error. Only Scope::Done (on failure) and SetLastError write it,
// so a successful call leaves the previous failure's value in place.
thread_local std::uint32_t tLastError = kOk;

// The back end when nothing is installed: every list is empty, no path
// resolves and no node exists.
class NullBackend final : public Backend {
 public:
  const char* Name() const override { return "none"; }
  // Hands out 1, 2, 3, … so each list has its own back-end id. It never fails, so DevListOpen
  // succeeds here and returns a list whose first DevListAt already reports kErrNoMoreItems.
  std::uint32_t ListOpen(const ClassKey&, unsigned, BackendId* list) override {
    *list = ++lists_;
    return kOk;
  }
  std::uint32_t ListAt(BackendId, std::uint32_t, std::uint32_t*) override { return kErrNoMoreItems; }
  void ListClose(BackendId) override {}
  std::uint32_t HardwareIds(BackendId, std::uint32_t, std::string*) override { return kErrInvalidParam; }
  std::uint32_t InstanceId(BackendId, std::uint32_t, std::string*) override { return kErrInvalidParam; }
  std::uint32_t InterfaceAt(BackendId, std::uint32_t, const ClassKey&, std::uint32_t) override {
    return kErrInvalidParam;
  }
  std::uint32_t InterfacePath(BackendId, std::uint32_t, std::uint32_t, std::string*) override {
    return kErrInvalidParam;
  }
  std::uint32_t FindByInstanceId(BackendId, const char*, std::uint32_t*) override { return kErrNoMoreItems; }
  std::uint32_t NodeParent(std::uint32_t, std::uint32_t*) override { return kErrFileNotFound; }
  std::uint32_t NodeInstanceId(std::uint32_t, std::string*) override { return kErrFileNotFound; }
  std::uint32_t SetChange(BackendId, std::uint32_t, NodeChange) override { return kErrInvalidParam; }
  std::uint32_t RunChange(BackendId, std::uint32_t) override { return kErrInvalidParam; }
  std::uint32_t PathOpen(const char*, BackendId*, std::uint32_t*) override { return kErrFileNotFound; }
  void FileClose(BackendId) override {}
  std::uint32_t UsbOpen(BackendId, BackendId*) override { return kErrInvalidHandle; }
  void UsbClose(BackendId) override {}
  std::uint32_t SelectAlt(BackendId, std::uint8_t) override { return kErrInvalidHandle; }
  std::uint32_t PipeAt(BackendId, std::uint8_t, std::uint8_t, PipeInfo*) override { return kErrInvalidHandle; }
  std::uint32_t SetTimeout(BackendId, std::uint8_t, std::uint32_t) override { return kErrInvalidHandle; }
  std::uint32_t GetTimeout(BackendId, std::uint8_t, std::uint32_t*) override { return kErrInvalidHandle; }
  std::uint32_t BulkRead(BackendId, std::uint8_t, std::uint8_t*, std::uint32_t, std::uint32_t*) override {
    return kErrInvalidHandle;
  }
  std::uint32_t BulkWrite(BackendId, std::uint8_t, const std::uint8_t*, std::uint32_t, std::uint32_t*) override {
    return kErrInvalidHandle;
  }
  std::uint32_t Control(BackendId, const SetupPacket&, std::uint8_t*, std::uint32_t*) override {
    return kErrInvalidHandle;
  }

 private:
  BackendId lists_ = 0;
};

NullBackend gNull;
// InstallBackend maps nullptr to &gNull, so gBackend is never null and every call can forward
// without checking.
Backend* gBackend = &gNull;

// Find compares the kind, so a list handle passed to a transfer call, or a file handle passed to
// UsbClose, is refused with kErrInvalidHandle.
enum class Kind { List, File, Usb };
struct Entry {
  Kind kind;
  // The back end's own id for the object. Node is the device node: 0 for lists, and the opened
  // device's node for files and interfaces.
  BackendId id;
  std::uint32_t node;
};
// The open handles of this layer; its size is what OpenHandleCount reports. Erasing an entry is
// what makes a handle invalid.
std::map<Handle, Entry> gHandles;
// Numbers start at 0x100 and only grow, so a released handle is never handed out again and
// kNoHandle (0) never names an entry.
Handle gNextHandle = 0x100;
// State change chosen per (list handle, node), for DevRunChange and its rules.
std::map<std::pair<Handle, std::uint32_t>, NodeChange> gChanges;

// Only used as the wait of a Timeout rule on UsbControl, matching the 5000 ms the header promises.
constexpr double kControlTimeoutS = 5.0;

Handle NewHandle(Kind kind, BackendId id, std::uint32_t node) {
  Handle h = gNextHandle++;
  gHandles[h] = Entry{kind, id, node};
  return h;
}

// Returns null for either sentinel, for an unknown number and for a handle of another kind. The
// pointer stays valid until that entry is erased, which is why the close calls use it before
// erasing.
const Entry* Find(Handle h, Kind kind) {
  if (h == kNoHandle || h == kBadHandle) return nullptr;
  auto it = gHandles.find(h);
  if (it == gHandles.end() || it->second.kind != kind) return nullptr;
  return &it->second;
}

// Logs each platform sleep as a record with equal start and end, taken when the observer is told.
// The requested milliseconds go into asked, with negative requests logged as 0.
void RecordSleep(int ms) {
  Transfer t;
  t.call = Call::Sleep;
  t.start = t.end = ActiveClock().Now();
  t.asked = ms > 0 ? static_cast<std::uint32_t>(ms) : 0;
  t.ok = true;
  rec::Append(std::move(t));
}
// The comma expression registers RecordSleep while this file's statics are initialised; the bool
// exists only to make that happen.
[[maybe_unused]] const bool kSleepsRecorded = (SetSleepObserver(&RecordSleep), true);

// One call in progress: collects its log record and ends it.
class Scope {
 public:
  // Start time comes from the active clock, so simulated runs log simulated time. Node is filled
  // later through t() by calls that learn it only from the back end.
  explicit Scope(Call call, std::uint32_t node = 0, std::uint8_t ep = 0) {
    t_.call = call;
    t_.node = node;
    t_.ep = ep;
    t_.start = ActiveClock().Now();
  }
  Transfer& t() { return t_; }
  // Moved holds the full count even when recording is off or the copy is capped. With PayloadLimit
  // 64 and n 512, moved is 512 and 64 bytes are kept; a negative limit keeps everything.
  void Payload(const void* data, std::uint32_t n) {
    t_.moved = n;
    if (!rec::Enabled() || n == 0 || data == nullptr) return;
    int limit = rec::PayloadLimit(t_.ep);
    std::uint32_t keep = limit < 0 ? n : std::min<std::uint32_t>(n, static_cast<std::uint32_t>(limit));
    const auto* p = static_cast<const std::uint8_t*>(data);
    t_.data.assign(p, p + keep);
  }
  // Moves t_ into the log, so each Scope must end in exactly one Done; every path below returns
  // through a single Done. Returning err == kOk lets callers write return s.Done(err).
  bool Done(std::uint32_t err) {
    t_.ok = err == kOk;
    t_.error = err;
    t_.end = ActiveClock().Now();
    if (!t_.ok) tLastError = err;
    rec::Append(std::move(t_));
    return err == kOk;
  }

 private:
  Transfer t_;
};

// Asks the rules about a call. Delay is carried out here (and the call then
// runs normally); Fail and Timeout come back as the error to end the call
// with (Timeout first waits timeoutS() seconds, kForever meaning "for ever").
// Short and Corrupt come back in *rule for the caller to apply.
template <class TimeoutS>
std::uint32_t Faults(const fault::CallInfo& info, TimeoutS timeoutS, const fault::Rule** rule) {
  *rule = nullptr;
  const fault::Rule* r = fault::Check(info);
  if (!r) return kOk;
  switch (r->action) {
    case fault::Action::Delay:
      ActiveClock().Sleep(r->seconds);
      return kOk;
    case fault::Action::Fail:
      return r->error;
    case fault::Action::Timeout: {
      double wait = timeoutS();
      // With a condition that never holds, this wait ends only when the clock ends it (a stop
      // request ends waits early). The call then still fails with kErrSemTimeout.
      if (wait == kForever) {
        Clock& c = ActiveClock();
        c.WaitFor(kForever, [] { return false; }, [] { return kForever; });
      } else if (wait > 0) {
        ActiveClock().Sleep(wait);
      }
      return kErrSemTimeout;
    }
    case fault::Action::Short:
    // These return kOk so the real transfer still runs; the caller trims the count or flips a byte
    // afterwards.
    case fault::Action::Corrupt:
      *rule = r;
      return kOk;
  }
  // Reached only for an action value outside the listed cases; such a rule then does nothing.
  return kOk;
}

// Simple calls: the rules may only delay them, fail them or time them out.
std::uint32_t SimpleFaults(const fault::CallInfo& info) {
  // The time-out of 0 makes a Timeout rule fail at once, and the rule pointer is discarded, so
  // Short and Corrupt rules have no effect on these calls.
  const fault::Rule* unused = nullptr;
  return Faults(info, [] { return 0.0; }, &unused);
}

// Hands a text (with its NULs) to a caller's buffer under the size rules.
std::uint32_t CopyText(const std::string& text, char* buf, std::uint32_t size, std::uint32_t* required) {
  // *required is set before the size check, so a failing caller learns the size. For "ab\0", need
  // is 3: size 2 gives kErrInsufficientBuffer with *required 3 and nothing written, while size 8
  // writes 3 bytes and leaves the rest as it was.
  auto need = static_cast<std::uint32_t>(text.size());
  if (required) *required = need;
  if (buf == nullptr || size < need) return kErrInsufficientBuffer;
  std::memcpy(buf, text.data(), need);
  return kOk;
}

// The pipe's time-out in seconds for a Timeout rule (kForever for 0).
double PipeTimeoutS(BackendId ifc, std::uint8_t pipe) {
  std::uint32_t ms = 0;
  // If the back end cannot report the time-out, 0 is returned and a Timeout rule fails the
  // transfer at once.
  if (gBackend->GetTimeout(ifc, pipe, &ms) != kOk) return 0;
  // A pipe set to 0 waits for ever, and 1500 ms becomes 1.5 s.
  return ms == 0 ? kForever : ms / 1000.0;
}

}  // namespace

std::uint32_t LastError() { return tLastError; }
void SetLastError(std::uint32_t err) { tLastError = err; }

// Entries are dropped without being closed in the old back end. gNextHandle is not reset, so
// numbers from before stay refused.
void InstallBackend(Backend* backend) {
  gBackend = backend ? backend : &gNull;
  gHandles.clear();
  gChanges.clear();
}

int OpenHandleCount() { return static_cast<int>(gHandles.size()); }

// --- discovery ------------------------------------------------------------------

Handle DevListOpen(const ClassKey& key, unsigned flags) {
  Scope s(Call::DevListOpen);
  // The flags go into the log's asked field. A fault rule can fail the call before the back end is
  // asked, and failure returns kBadHandle rather than kNoHandle.
  s.t().asked = flags;
  std::uint32_t err = SimpleFaults({Call::DevListOpen});
  BackendId id = 0;
  if (err == kOk) err = gBackend->ListOpen(key, flags, &id);
  if (!s.Done(err)) return kBadHandle;
  return NewHandle(Kind::List, id, 0);
}

bool DevListAt(Handle list, std::uint32_t index, DevRef* out) {
  Scope s(Call::DevListAt);
  s.t().asked = index;
  const Entry* e = Find(list, Kind::List);
  if (!e) return s.Done(kErrInvalidHandle);
  // The handle is checked before out, so a bad handle with a null out reports kErrInvalidHandle.
  if (!out) return s.Done(kErrInvalidParam);
  std::uint32_t err = SimpleFaults({Call::DevListAt});
  std::uint32_t node = 0;
  if (err == kOk) err = gBackend->ListAt(e->id, index, &node);
  if (err == kOk) {
    out->node = node;
    s.t().node = node;
  }
  return s.Done(err);
}

bool DevListClose(Handle list) {
  Scope s(Call::DevListClose);
  const Entry* e = Find(list, Kind::List);
  if (!e) return s.Done(kErrInvalidHandle);
  std::uint32_t err = SimpleFaults({Call::DevListClose});
  if (err != kOk) return s.Done(err);  // a failed destroy leaves the list open
  gBackend->ListClose(e->id);
  // Changes chosen through this list are keyed by its handle. Since that number is never reused,
  // they are dropped with it.
  for (auto it = gChanges.begin(); it != gChanges.end();)
    it = it->first.first == list ? gChanges.erase(it) : std::next(it);
  gHandles.erase(list);
  return s.Done(kOk);
}

// The three text calls of a list member share their shape.
template <class Get>
static bool MemberText(Call call, Handle list, DevRef dev, char* buf, std::uint32_t size, std::uint32_t* required,
                       Get get) {
  // *required is zeroed first so it reads 0 after an early failure such as a bad handle. The
  // payload is logged only when the copy succeeded.
  Scope s(call, dev.node);
  s.t().asked = size;
  if (required) *required = 0;
  const Entry* e = Find(list, Kind::List);
  if (!e) return s.Done(kErrInvalidHandle);
  std::uint32_t err = SimpleFaults({call, dev.node});
  std::string text;
  if (err == kOk) err = get(e->id, &text);
  if (err == kOk) err = CopyText(text, buf, size, required);
  if (err == kOk) s.Payload(text.data(), static_cast<std::uint32_t>(text.size()));
  return s.Done(err);
}

bool DevHardwareIds(Handle list, DevRef dev, char* buf, std::uint32_t size, std::uint32_t* required) {
  // No NUL is appended here: the multi-string is copied exactly as the back end returns it,
  // terminators included.
  return MemberText(Call::DevHardwareIds, list, dev, buf, size, required, [&](BackendId id, std::string* t) {
    return gBackend->HardwareIds(id, dev.node, t);
  });
}

bool DevInstanceId(Handle list, DevRef dev, char* buf, std::uint32_t size, std::uint32_t* required) {
  return MemberText(Call::DevInstanceId, list, dev, buf, size, required, [&](BackendId id, std::string* t) {
    std::uint32_t err = gBackend->InstanceId(id, dev.node, t);
    // The terminator is counted in the size. A 10-character id needs size 11; on a back-end
    // failure the appended NUL is never copied.
    t->push_back('\0');
    return err;
  });
}

bool DevInterfaceAt(Handle list, DevRef dev, const ClassKey& key, std::uint32_t ordinal, IfaceRef* out) {
  Scope s(Call::DevInterfaceAt, dev.node);
  s.t().asked = ordinal;
  const Entry* e = Find(list, Kind::List);
  if (!e) return s.Done(kErrInvalidHandle);
  if (!out) return s.Done(kErrInvalidParam);
  std::uint32_t err = SimpleFaults({Call::DevInterfaceAt, dev.node});
  // The back end only confirms that the interface exists. The IfaceRef is built here from node and
  // ordinal, and DevInterfacePath asks the back end again by both.
  if (err == kOk) err = gBackend->InterfaceAt(e->id, dev.node, key, ordinal);
  if (err == kOk) *out = IfaceRef{dev.node, ordinal};
  return s.Done(err);
}

bool DevInterfacePath(Handle list, IfaceRef iface, char* buf, std::uint32_t size, std::uint32_t* required) {
  return MemberText(Call::DevInterfacePath, list, DevRef{iface.node}, buf, size, required,
                    [&](BackendId id, std::string* t) {
                      std::uint32_t err = gBackend->InterfacePath(id, iface.node, iface.ordinal, t);
                      t->push_back('\0');
                      return err;
                    });
}

bool DevFindByInstanceId(Handle list, const char* id, DevRef* out) {
  Scope s(Call::DevFindByInstanceId);
  const Entry* e = Find(list, Kind::List);
  if (!e) return s.Done(kErrInvalidHandle);
  if (!id || !out) return s.Done(kErrInvalidParam);
  std::uint32_t err = SimpleFaults({Call::DevFindByInstanceId});
  std::uint32_t node = 0;
  if (err == kOk) err = gBackend->FindByInstanceId(e->id, id, &node);
  if (err == kOk) {
    out->node = node;
    s.t().node = node;
  }
  return s.Done(err);
}

// Takes a raw node rather than a list handle, so there is no handle check. *parent is written only
// on success.
bool NodeParent(std::uint32_t node, std::uint32_t* parent) {
  Scope s(Call::NodeParent, node);
  if (!parent) return s.Done(kErrInvalidParam);
  std::uint32_t err = SimpleFaults({Call::NodeParent, node});
  std::uint32_t p = 0;
  if (err == kOk) err = gBackend->NodeParent(node, &p);
  if (err == kOk) *parent = p;
  return s.Done(err);
}

// Without a required output the caller cannot learn the size; a too-small buffer just fails with
// nothing written.
bool NodeInstanceId(std::uint32_t node, char* buf, std::uint32_t size) {
  Scope s(Call::NodeInstanceId, node);
  s.t().asked = size;
  std::uint32_t err = SimpleFaults({Call::NodeInstanceId, node});
  std::string text;
  if (err == kOk) err = gBackend->NodeInstanceId(node, &text);
  if (err == kOk) {
    text.push_back('\0');
    err = CopyText(text, buf, size, nullptr);
  }
  if (err == kOk) s.Payload(text.data(), static_cast<std::uint32_t>(text.size()));
  return s.Done(err);
}

bool DevSetChange(Handle list, DevRef dev, NodeChange change) {
  Scope s(Call::DevSetChange, dev.node);
  s.t().change = change;
  const Entry* e = Find(list, Kind::List);
  if (!e) return s.Done(kErrInvalidHandle);
  fault::CallInfo info{Call::DevSetChange, dev.node};
  // The change is passed so that a rule can target, for example, only disables.
  info.change = change;
  std::uint32_t err = SimpleFaults(info);
  if (err == kOk) err = gBackend->SetChange(e->id, dev.node, change);
  // Stored only after the back end accepted it; choosing again for the same node overwrites the
  // earlier choice.
  if (err == kOk) gChanges[{list, dev.node}] = change;
  return s.Done(err);
}

bool DevRunChange(Handle list, DevRef dev) {
  Scope s(Call::DevRunChange, dev.node);
  const Entry* e = Find(list, Kind::List);
  if (!e) return s.Done(kErrInvalidHandle);
  fault::CallInfo info{Call::DevRunChange, dev.node};
  // The stored choice only describes the call to the rules and the log; RunChange itself is not
  // given it. The entry stays after running, so a second run is described with the same change.
  auto chosen = gChanges.find({list, dev.node});
  if (chosen != gChanges.end()) {
    info.change = chosen->second;
    s.t().change = chosen->second;
  }
  std::uint32_t err = SimpleFaults(info);
  if (err == kOk) err = gBackend->RunChange(e->id, dev.node);
  return s.Done(err);
}

// --- device file -------------------------------------------------------------------

Handle DevPathOpen(const char* path) {
  Scope s(Call::DevPathOpen);
  // A null path returns kBadHandle and is logged with kErrInvalidParam.
  if (!path) {
    s.Done(kErrInvalidParam);
    return kBadHandle;
  }
  // The path is logged without its NUL.
  s.Payload(path, static_cast<std::uint32_t>(std::strlen(path)));
  std::uint32_t err = SimpleFaults({Call::DevPathOpen});
  BackendId id = 0;
  std::uint32_t node = 0;
  if (err == kOk) err = gBackend->PathOpen(path, &id, &node);
  // Recorded even on failure, where it is whatever the back end left, 0 unless it set one.
  s.t().node = node;
  if (!s.Done(err)) return kBadHandle;
  return NewHandle(Kind::File, id, node);
}

bool HandleClose(Handle file) {
  // The lookup comes before the Scope so the log carries the node. No fault rules are consulted,
  // so closing a valid handle always succeeds. Interface handles opened from the file have their
  // own entries and stay open.
  const Entry* e = Find(file, Kind::File);
  Scope s(Call::HandleClose, e ? e->node : 0);
  if (!e) return s.Done(kErrInvalidHandle);
  gBackend->FileClose(e->id);
  gHandles.erase(file);
  return s.Done(kOk);
}

// --- USB interface ---------------------------------------------------------------------

Handle UsbOpen(Handle file) {
  // Failure returns kNoHandle, unlike DevPathOpen's kBadHandle.
  const Entry* e = Find(file, Kind::File);
  Scope s(Call::UsbOpen, e ? e->node : 0);
  if (!e) {
    s.Done(kErrInvalidHandle);
    return kNoHandle;
  }
  // The interface keeps the file's node, so its calls still log that node after HandleClose.
  std::uint32_t node = e->node;
  std::uint32_t err = SimpleFaults({Call::UsbOpen, node});
  BackendId id = 0;
  if (err == kOk) err = gBackend->UsbOpen(e->id, &id);
  if (!s.Done(err)) return kNoHandle;
  return NewHandle(Kind::Usb, id, node);
}

bool UsbClose(Handle ifc) {
  const Entry* e = Find(ifc, Kind::Usb);
  Scope s(Call::UsbClose, e ? e->node : 0);
  if (!e) return s.Done(kErrInvalidHandle);
  gBackend->UsbClose(e->id);
  gHandles.erase(ifc);
  return s.Done(kOk);
}

bool UsbSelectAlt(Handle ifc, std::uint8_t alt) {
  const Entry* e = Find(ifc, Kind::Usb);
  Scope s(Call::UsbSelectAlt, e ? e->node : 0, alt);
  if (!e) return s.Done(kErrInvalidHandle);
  // The alternate setting takes the endpoint slot in the rule info and the log.
  std::uint32_t err = SimpleFaults({Call::UsbSelectAlt, e->node, alt});
  if (err == kOk) err = gBackend->SelectAlt(e->id, alt);
  return s.Done(err);
}

bool UsbPipeAt(Handle ifc, std::uint8_t alt, std::uint8_t index, PipeInfo* out) {
  const Entry* e = Find(ifc, Kind::Usb);
  // The pipe index is logged as the endpoint and the alternate setting as asked.
  Scope s(Call::UsbPipeAt, e ? e->node : 0, index);
  s.t().asked = alt;
  if (!e) return s.Done(kErrInvalidHandle);
  if (!out) return s.Done(kErrInvalidParam);
  std::uint32_t err = SimpleFaults({Call::UsbPipeAt, e->node, index});
  PipeInfo info{};
  if (err == kOk) err = gBackend->PipeAt(e->id, alt, index, &info);
  if (err == kOk) *out = info;
  return s.Done(err);
}

bool UsbSetPolicy(Handle ifc, std::uint8_t pipeId, PipePolicy policy, std::uint32_t len, const void* value) {
  const Entry* e = Find(ifc, Kind::Usb);
  Scope s(Call::UsbSetPolicy, e ? e->node : 0, pipeId);
  if (!e) return s.Done(kErrInvalidHandle);
  // Only the time-out policy with exactly 4 bytes is accepted.
  if (policy != PipePolicy::TransferTimeoutMs || len != 4 || !value) return s.Done(kErrInvalidParam);
  std::uint32_t ms = 0;
  // Copied in native byte order; memcpy reads the value whatever its alignment. A value of 0 means
  // the pipe waits for ever.
  std::memcpy(&ms, value, 4);
  s.t().asked = ms;
  std::uint32_t err = SimpleFaults({Call::UsbSetPolicy, e->node, pipeId});
  if (err == kOk) err = gBackend->SetTimeout(e->id, pipeId, ms);
  return s.Done(err);
}

bool UsbGetPolicy(Handle ifc, std::uint8_t pipeId, PipePolicy policy, std::uint32_t* len, void* value) {
  const Entry* e = Find(ifc, Kind::Usb);
  Scope s(Call::UsbGetPolicy, e ? e->node : 0, pipeId);
  if (!e) return s.Done(kErrInvalidHandle);
  if (policy != PipePolicy::TransferTimeoutMs || !len || !value) return s.Done(kErrInvalidParam);
  // The size check comes before the rules and the back end; *len becomes 4 so the caller can retry
  // with a big enough buffer.
  if (*len < 4) {
    *len = 4;
    return s.Done(kErrInsufficientBuffer);
  }
  std::uint32_t err = SimpleFaults({Call::UsbGetPolicy, e->node, pipeId});
  std::uint32_t ms = 0;
  if (err == kOk) err = gBackend->GetTimeout(e->id, pipeId, &ms);
  if (err == kOk) {
    std::memcpy(value, &ms, 4);
    *len = 4;
    s.t().moved = 4;
  }
  return s.Done(err);
}

bool UsbBulkRead(Handle ifc, std::uint8_t pipeId, void* buf, std::uint32_t len, std::uint32_t* got) {
  // Zeroed first so every failure reports a count of 0.
  if (got) *got = 0;
  const Entry* e = Find(ifc, Kind::Usb);
  Scope s(Call::UsbBulkRead, e ? e->node : 0, pipeId);
  s.t().asked = len;
  if (!e) return s.Done(kErrInvalidHandle);
  if (!buf && len > 0) return s.Done(kErrInvalidParam);
  const fault::Rule* r = nullptr;
  std::uint32_t err = Faults(
      {Call::UsbBulkRead, e->node, pipeId}, [&] { return PipeTimeoutS(e->id, pipeId); }, &r);
  std::uint32_t moved = 0;
  auto* p = static_cast<std::uint8_t*>(buf);
  if (err == kOk) err = gBackend->BulkRead(e->id, pipeId, p, len, &moved);
  if (err != kOk) return s.Done(err);
  // With 64 bytes received and a Short rule of 10, *got is 10; the bytes beyond stay in the
  // buffer.
  if (r && r->action == fault::Action::Short) moved = std::min(moved, r->bytes);
  // With offset 3 and mask 0x01, bit 0 of byte 3 is flipped. An offset at or past the received
  // count leaves the data unchanged.
  if (r && r->action == fault::Action::Corrupt && r->offset < moved) p[r->offset] ^= r->xorMask;
  s.Payload(p, moved);
  if (got) *got = moved;
  return s.Done(kOk);
}

bool UsbBulkWrite(Handle ifc, std::uint8_t pipeId, const void* buf, std::uint32_t len, std::uint32_t* sent) {
  if (sent) *sent = 0;
  const Entry* e = Find(ifc, Kind::Usb);
  Scope s(Call::UsbBulkWrite, e ? e->node : 0, pipeId);
  s.t().asked = len;
  if (!e) return s.Done(kErrInvalidHandle);
  if (!buf && len > 0) return s.Done(kErrInvalidParam);
  const auto* p = static_cast<const std::uint8_t*>(buf);
  fault::CallInfo info{Call::UsbBulkWrite, e->node, pipeId};
  // The first byte is offered as an opcode so rules can target one command.
  if (len > 0) info.opcode = p[0];
  const fault::Rule* r = nullptr;
  std::uint32_t err = Faults(info, [&] { return PipeTimeoutS(e->id, pipeId); }, &r);
  if (err != kOk) return s.Done(err);
  std::vector<std::uint8_t> copy;
  std::uint32_t n = len;
  // With len 20 and a Short rule of 8, the back end is given only the first 8 bytes.
  if (r && r->action == fault::Action::Short) n = std::min(len, r->bytes);
  // Corruption is applied to a copy, so the caller's buffer is never changed.
  if (r && r->action == fault::Action::Corrupt && r->offset < len) {
    copy.assign(p, p + len);
    copy[r->offset] ^= r->xorMask;
    p = copy.data();
  }
  std::uint32_t moved = 0;
  err = gBackend->BulkWrite(e->id, pipeId, p, n, &moved);
  if (err != kOk) return s.Done(err);
  s.Payload(p, moved);
  if (sent) *sent = moved;
  return s.Done(kOk);
}

bool UsbControl(Handle ifc, const SetupPacket& setup, void* buf, std::uint32_t len, std::uint32_t* got) {
  if (got) *got = 0;
  const Entry* e = Find(ifc, Kind::Usb);
  Scope s(Call::UsbControl, e ? e->node : 0, 0);
  s.t().setup = setup;
  s.t().asked = setup.length;
  if (!e) return s.Done(kErrInvalidHandle);
  // A request asking for more than the buffer holds is refused before any rule runs.
  if (setup.length > len || (!buf && setup.length > 0)) return s.Done(kErrInvalidParam);
  fault::CallInfo info{Call::UsbControl, e->node};
  info.setup = &setup;
  // Bit 7 of requestType marks the direction. OUT data is altered in a copy before sending; IN
  // data is altered after it arrives.
  const bool in = (setup.requestType & 0x80) != 0;
  auto* p = static_cast<std::uint8_t*>(buf);
  if (!in && setup.length > 0) info.opcode = p[0];
  const fault::Rule* r = nullptr;
  std::uint32_t err = Faults(info, [] { return kControlTimeoutS; }, &r);
  if (err != kOk) return s.Done(err);
  SetupPacket sent = setup;
  std::vector<std::uint8_t> copy;
  if (!in) {
    copy.assign(p, p + setup.length);
    // Short shrinks the length in the setup packet actually sent. With length 16 and a Short rule
    // of 4, the back end sees length 4.
    if (r && r->action == fault::Action::Short) sent.length = static_cast<std::uint16_t>(std::min<std::uint32_t>(setup.length, r->bytes));
    if (r && r->action == fault::Action::Corrupt && r->offset < copy.size()) copy[r->offset] ^= r->xorMask;
    p = copy.data();
  }
  std::uint32_t moved = 0;
  err = gBackend->Control(e->id, sent, p, &moved);
  if (err != kOk) return s.Done(err);
  if (in && r && r->action == fault::Action::Short) moved = std::min(moved, r->bytes);
  if (in && r && r->action == fault::Action::Corrupt && r->offset < moved) p[r->offset] ^= r->xorMask;
  s.Payload(p, moved);
  if (got) *got = moved;
  return s.Done(kOk);
}

bool UsbDescriptor(Handle ifc, std::uint8_t type, std::uint8_t index, std::uint16_t lang, void* buf,
                   std::uint32_t len, std::uint32_t* got) {
  if (got) *got = 0;
  const Entry* e = Find(ifc, Kind::Usb);
  // The descriptor type takes the endpoint slot. Only delay, fail and time-out rules apply here.
  Scope s(Call::UsbDescriptor, e ? e->node : 0, type);
  s.t().asked = len;
  if (!e) return s.Done(kErrInvalidHandle);
  if (!buf && len > 0) return s.Done(kErrInvalidParam);
  std::uint32_t err = SimpleFaults({Call::UsbDescriptor, e->node, type});
  std::uint32_t moved = 0;
  auto* p = static_cast<std::uint8_t*>(buf);
  if (err == kOk) err = gBackend->Descriptor(e->id, type, index, lang, p, len, &moved);
  if (err != kOk) return s.Done(err);
  s.Payload(p, moved);
  if (got) *got = moved;
  return s.Done(kOk);
}

// Abort, flush and reset share their shape.
template <class Op>
static bool PipeOp(Call call, Handle ifc, std::uint8_t pipeId, Op op) {
  // Abort, flush and reset share this shape. A back end that does not override them fails them
  // with kErrGenFailure.
  const Entry* e = Find(ifc, Kind::Usb);
  Scope s(call, e ? e->node : 0, pipeId);
  if (!e) return s.Done(kErrInvalidHandle);
  std::uint32_t err = SimpleFaults({call, e->node, pipeId});
  if (err == kOk) err = op(e->id);
  return s.Done(err);
}

bool UsbAbort(Handle ifc, std::uint8_t pipeId) {
  return PipeOp(Call::UsbAbort, ifc, pipeId, [&](BackendId id) { return gBackend->Abort(id, pipeId); });
}
bool UsbFlush(Handle ifc, std::uint8_t pipeId) {
  return PipeOp(Call::UsbFlush, ifc, pipeId, [&](BackendId id) { return gBackend->Flush(id, pipeId); });
}
bool UsbResetPipe(Handle ifc, std::uint8_t pipeId) {
  return PipeOp(Call::UsbResetPipe, ifc, pipeId, [&](BackendId id) { return gBackend->ResetPipe(id, pipeId); });
}

}  // namespace pl
