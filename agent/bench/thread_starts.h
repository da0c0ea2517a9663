// Every thread started in this process, counted as it starts (a TLS callback of the
// program, which the system calls on each new thread): the pools' workers, the libraries'
// callback threads, the program's own.
#pragma once

namespace zp::bench {

long ThreadStartsSoFar();

}  // namespace zp::bench
