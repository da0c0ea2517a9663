# The simulated job-language printer of this build tree: its control channel listens on TCP
# port 47546 of ZP_XKD_PRINTER_ADDRESS (127.0.1.x, x as for the control-protocol printer, so
# that two trees can run their tests at the same time), and its pty is reached through the
# symbolic link ZP_XKD_PRINTER_LINK, which the test bed's prefix maps to LPT1.
include(${CMAKE_SOURCE_DIR}/sim/dqtp/printer_address.cmake)
set(ZP_XKD_PRINTER_ADDRESS 127.0.1.${_zp_host})
set(ZP_XKD_PRINTER_DIR ${CMAKE_BINARY_DIR}/sim/xkd)
set(ZP_XKD_PRINTER_LINK ${ZP_XKD_PRINTER_DIR}/lpt1)
