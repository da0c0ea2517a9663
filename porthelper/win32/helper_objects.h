// The named objects the outside IEEE 1284.4 library creates for the raw printer-port
// helper (the helper only opens them), and the helper's own single-instance marker.
#pragma once

namespace zp::porthelper {

inline constexpr char kInstanceMarker[] = "QNPORT_PROCEE";         // 2-byte mapping
inline constexpr char kClientTableMapping[] = "QNqbt_dll_filemap";
inline constexpr char kPortMapping[] = "QNqbt_port_filemap";
inline constexpr char kWakeUpEvent[] = "QNport_PortWakeUp";        // a command is waiting
inline constexpr char kDoneEvent[] = "QNport_PortDone";            // the command is done
inline constexpr char kPortLockEvent[] = "QNqbt_MMF_Port";         // guards the command block
inline constexpr char kClientLockEvent[] = "QNqbt_MMF_DLL";        // guards the client table
inline constexpr char kChannelEvent[] = "QNqbt_MMF_channel";       // opened, not used
inline constexpr char kBufferEvent[] = "QNqbt_MMF_Buff";           // opened, not used

// Exit codes of the helper.
inline constexpr int kExitNormal = 0;
inline constexpr int kExitNoPortMapping = 1;
inline constexpr int kExitAlreadyRunningOrObjectMissing = 2;

}  // namespace zp::porthelper
