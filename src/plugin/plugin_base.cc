/*
 * Implements the plug-in object the host loads. The constructor fills the entry-points table with
 * static functions that the host calls with the object's address. InitializeEntry enters the
 * object's gate, stores the host services, hands the log over to the host, records the host
 * identity and runs Start. ShutdownEntry closes and drains the gate, runs Stop and deletes the
 * object. Each host operation forwards to the CoreInterface's function pointer when one is
 * present; API and HTTP requests and yield give the gate up while the host answers.
 */
#include "plugin/plugin_base.h"

#include <cstring>
#include <exception>
#include <utility>

#include "diagnostics/format.h"
#include "diagnostics/log_handover.h"
#include "diagnostics/sdk_allocator.h"
#include "plugin/plugin_log_target.h"
#include "rest/function_names.h"

namespace Tesk {
namespace {

// Static storage, so the response can point at it for as long as the process runs.
constexpr char kNoHostText[] = "The plug-in has no host services yet";

}  // namespace

PluginBase::PluginBase() {
  entryPoints_.initialize = &PluginBase::InitializeEntry;
  entryPoints_.shutdown = &PluginBase::ShutdownEntry;
  entryPoints_.getMemoryStatistics = &PluginBase::GetMemoryStatisticsEntry;
}

PluginBase::~PluginBase() = default;

void PluginBase::PublishFunctionTable() {
  // Built from the registry as it stands at this moment, so anything RegisterApi adds later is not
  // in the table; the table shares the gate handle.
  functionTable_ = std::make_unique<HostFunctionTable>(Registry(), false, GateHandle());
}

FunctionTable* PluginBase::PublishedFunctionTable() {
  // Before publishing, the host gets the zero-initialised empty table rather than null.
  return functionTable_ != nullptr ? functionTable_->Header() : &emptyFunctionTable_;
}

void PluginBase::SetIdentity(Version hostVersion, PluginName name) {
  hostVersion_ = std::move(hostVersion);
  name_ = std::move(name);
  // For example, the short name "Demo" gives the tags {"Plugins", "Plugin Demo"}.
  tags_ = {"Plugins", "Plugin " + name_.shortName};
  identifierName_ = DeriveFunctionName("", name_.shortName);
}

CoreInterface* PluginBase::Core() const { return services_ != nullptr ? services_->core : nullptr; }

bool PluginBase::Initialize(HostServices* services) {
  // Stored first: ForwardLogToHost and SetHostIdentity both reach the host through Core().
  services_ = services;
  ForwardLogToHost();
  std::string userAgent =
      Format("TeskClient/%1 (%2)", hostVersion_.ToText(), std::string_view(name_.shortName));
  // Null services leaves the plug-in handle at 0.
  SetHostIdentity(services != nullptr ? services->pluginHandle : 0, name_.shortName,
                  std::move(userAgent));
  return Start();
}

// The first plug-in object of the process to initialise takes the log over for
// its host: the console targets are detached and every level is forwarded.
// Later ones stand by, and take the log over in turn when the object holding
// it shuts down (PluginLogTarget withdraws itself when destroyed).
void PluginBase::ForwardLogToHost() {
  // Core() is null when Initialize received no services.
  auto target = std::make_unique<PluginLogTarget>(Core());
  LogHandover::Offer(
      *target,
      LogHandoverSettings{kLogLevelOkay, kLogGroupXtr, {kLogLevelOkay, 0, 0, "#D| #L| #G| #M"}});
  // The object owns the target, so the target withdraws itself only when the object is destroyed.
  logTarget_ = std::move(target);
}

// Calls still in flight (waiting on the host, or queued at the gate) finish
// or are refused before anything is stopped; from then on every way in is
// refused, so Stop and the destruction run alone.
void PluginBase::Shutdown() {
  // The gate outlives the object: the host's callbacks may still hold it.
  const std::shared_ptr<Platform::CallGate> gate = GateHandle();
  // Entering fails once the gate is closed, so only the first Shutdown ever reaches the delete.
  if (!gate->Enter()) return;  // shut down already
  gate->CloseAndDrain();
  Stop();
  // The object must have been made with new, and nothing here may touch a member after this line.
  delete this;
}

uint8_t KTX_HOST_CALL PluginBase::InitializeEntry(void* plugin, HostServices* services) {
  if (plugin == nullptr) return 0;
  try {
    auto* object = static_cast<PluginBase*>(plugin);
    // A closed gate means the object is shutting down, and the host is told the call failed.
    const Platform::GateEntry entry(object->Gate());
    if (!entry.Entered()) return 0;
    return object->Initialize(services) ? 1 : 0;
  } catch (const std::exception& error) {
    LogMessage(kLogLevelError, kLogGroupDbg, "Initialize failed: %s", error.what());
  } catch (...) {
    LogMessage(kLogLevelError, kLogGroupDbg, "Initialize failed with an unknown exception");
  }
  // Exceptions never cross into the host; they are logged and reported as failure (0).
  return 0;
}

void KTX_HOST_CALL PluginBase::ShutdownEntry(void* plugin) {
  // No gate entry is made here, because Shutdown enters the gate itself.
  if (plugin == nullptr) return;
  try {
    static_cast<PluginBase*>(plugin)->Shutdown();
  } catch (const std::exception& error) {
    LogMessage(kLogLevelError, kLogGroupDbg, "Shutdown failed: %s", error.what());
  } catch (...) {
    LogMessage(kLogLevelError, kLogGroupDbg, "Shutdown failed with an unknown exception");
  }
}

void KTX_HOST_CALL PluginBase::GetMemoryStatisticsEntry(void*, MemoryStatistics* out) {
  // The object argument is ignored, because the counters are read through the SDK allocator.
  ReadMemoryStatistics(out);
}

void ReadMemoryStatistics(MemoryStatistics* out) {
  if (out == nullptr) return;
  const Memory::AllocationCounters counters = Memory::ReadAllocationCounters();
  out->peakLiveBytes = counters.peakLiveBytes;
  out->liveBlocksAtPeak = counters.liveBlocksAtPeak;
  out->bytesAllocated = counters.bytesAllocated;
  out->allocations = counters.allocations;
  out->bytesFreed = counters.bytesFreed;
  out->frees = counters.frees;
  out->reserved = 0;
}

void PluginBase::ApiRequest(ResponseRecord* response, const ApiRequestRecord* request) {
  CoreInterface* core = Core();
  if (core == nullptr || core->apiRequest == nullptr) {
    // A static text with no release function: nothing for the caller to free.
    response->errorText = const_cast<char*>(kNoHostText);
    // The caller must read errorText when failed is set.
    response->failed = 1;
    return;
  }
  // The gate is given up only for this scope, so other calls may run and change state before the
  // host's answer returns.
  const Platform::GateSuspension waiting(Gate());
  core->apiRequest(core, response, request);
}

void PluginBase::HttpRequest(HttpResponseRecord* response, const HttpRequestRecord* request) {
  CoreInterface* core = Core();
  if (core == nullptr || core->httpRequest == nullptr) {
    // Only resultCode is set; the rest of the response is left as the caller passed it.
    response->resultCode = 1;
    return;
  }
  const Platform::GateSuspension waiting(Gate());
  core->httpRequest(core, response, request);
}

void PluginBase::SendEvent(const HostEvent* event) {
  if (CoreInterface* core = Core(); core != nullptr && core->sendEvent != nullptr) {
    core->sendEvent(core, event);
  }
}

void PluginBase::HostSubscribe(const char* name, uint32_t pluginHandle, HostEventCallback callback,
                               void* userData, uint32_t flag) {
  if (CoreInterface* core = Core(); core != nullptr && core->subscribe != nullptr) {
    core->subscribe(core, name, pluginHandle, callback, userData, flag);
  }
}

void PluginBase::HostUnsubscribe(const char* name, uint32_t pluginHandle) {
  if (CoreInterface* core = Core(); core != nullptr && core->unsubscribe != nullptr) {
    core->unsubscribe(core, name, pluginHandle);
  }
}

void PluginBase::HostSchedule(const char* label, TimerCallback callback, void* context,
                              double delaySeconds, uint32_t flag) {
  if (CoreInterface* core = Core(); core != nullptr && core->schedule != nullptr) {
    core->schedule(core, label, callback, context, delaySeconds, flag);
  }
}

void PluginBase::Yield() {
  if (CoreInterface* core = Core(); core != nullptr && core->yield != nullptr) {
    // The gate is given up only when a yield function exists, so a missing one returns at once,
    // still holding the gate.
    const Platform::GateSuspension waiting(Gate());
    core->yield(core);
  }
}

void PluginBase::WaitStart(const char* label, uint32_t flag) {
  if (CoreInterface* core = Core(); core != nullptr && core->waitStart != nullptr) {
    // Unlike yield, WaitStart and WaitEnd keep the gate.
    core->waitStart(core, label, flag);
  }
}

void PluginBase::WaitEnd() {
  if (CoreInterface* core = Core(); core != nullptr && core->waitEnd != nullptr) {
    core->waitEnd(core);
  }
}

}  // namespace Tesk
