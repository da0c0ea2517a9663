# ZP_DQTP_PRINTER_ADDRESS: the loopback address of this build tree's simulated control-
# protocol printer, 127.0.0.10 to 127.0.0.149 by the tree's path, so that two trees can run
# their tests at the same time. Its "other address" (for replies from a stranger) is +100.
string(MD5 _zp_tree_hash "${CMAKE_BINARY_DIR}")
string(SUBSTRING "${_zp_tree_hash}" 0 2 _zp_tree_byte)
math(EXPR _zp_host "0x${_zp_tree_byte} % 140 + 10")
set(ZP_DQTP_PRINTER_ADDRESS 127.0.0.${_zp_host})
