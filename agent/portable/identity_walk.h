// Identity walks: the discovery of the printers on the local ports and a print job's model
// check read the identity of one device after another (and the check releases each device's
// port). Each read is taken by its device and answered from its work
// (QNNetDevice::ReadIdentity, ReleasePortThen), so the agent window's thread hands it over
// and goes on with other work; the answer comes back to the window thread through the
// window's task queue (WindowPost), where the walk takes its next step. The walk holds a
// reference of every device it reads (DeviceHold), so that no release lets one go before it
// has answered; the agent's stop ends devices whoever holds them, and a device it ended is
// asked nothing more and not released by the walk (its hold is empty): discovery counts it
// as not identified, the model check passes it over.
//
// A walk ends once: on the window thread with what it found; or abandoned when the registry
// it walks has gone (the agent stopped, and its devices answered unread) or the window takes
// no more work. An abandoned walk ends on whichever thread found it so, with what it found
// so far, and touches neither the registry nor its devices again. A model check whose caller
// has given up ends at its next step on the window thread: it lets go of the devices it
// holds and releases no more ports (the print monitor, having given up, may already have
// reclaimed the port, and a release then would leave the printer unwatched).
//
// Threads: started on the agent window's thread, whose task queue runs the steps.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "agent/portable/device_registry.h"
#include "agent/portable/port_list.h"

namespace zp {

// Hands work to the agent window's thread: false when it takes no more work (the work is
// not run). Work queued and then dropped unrun has drop called instead.
using WindowPost = std::function<bool(std::function<void()> work, std::function<void()> drop)>;

// Runs the work at once on the caller's thread: for an agent whose devices all answer on
// the thread that asks them.
WindowPost RunAtOnce();

// Whether the caller that waits for a walk's end has given up (null: it never does).
using CallerGone = std::function<bool()>;

// Identifies the printers on LPT1: to LPT3: (job language, then the control protocol when
// the port is held by it) and LPT_USB1: to LPT_USB2:, at most capacity of them; done gets
// the records found.
void DiscoverLocalDevices(const std::shared_ptr<QNDeviceRegistry>& registry, QNPortList& ports,
                          uint32_t flags, uint32_t capacity, WindowPost post,
                          std::function<void(std::vector<DiscoveredDevice> found)> done);

// For a print job starting on the port at address: each device there is asked for its
// printer's model (while none is known and identify is set) and releases the port. done
// gets the model found ("" none), or null when the walk was abandoned or its caller gone;
// the model once every link that held the port as the check began has let it go too
// (QNDeviceRegistry::WhenPortFree: devices that have ended and still unbind among them).
void CheckDevicesOnPort(const std::shared_ptr<QNDeviceRegistry>& registry,
                        const DeviceAddressPair& address, bool identify, WindowPost post,
                        CallerGone caller_gone,
                        std::function<void(const std::string* model)> done);

}  // namespace zp
