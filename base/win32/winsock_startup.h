// Windows Sockets 1.1 start-up, one spelling for every library of the suite.
#pragma once

namespace zp {

// Starts Windows Sockets 1.1 for the caller. True on success; each success is paired with
// one StopWinsock by the same caller.
bool StartWinsock();
void StopWinsock();

// Starts Windows Sockets once for the life of the process (never stopped); later calls
// return the first call's result. Safe to call from several threads.
bool StartWinsockForProcess();

}  // namespace zp
