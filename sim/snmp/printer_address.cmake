# ZP_SNMP_PRINTER_ADDRESS: the loopback address of this build tree's simulated SNMP printer
# that the agent reaches through a spooler port (so on UDP port 161): 127.0.2.x, x as for
# the control-protocol printer, so that two trees can run their tests at the same time.
include(${CMAKE_SOURCE_DIR}/sim/dqtp/printer_address.cmake)
set(ZP_SNMP_PRINTER_ADDRESS 127.0.2.${_zp_host})
