# The manager engine's portable core: the spooler printer list and its merge, the polling
# interval, the printer monitors with their window lists, notices and timer rules, and the
# device properties with the options text. It reaches the spooler, the agent access table,
# the shared records and the windows only through the seam interfaces in portable/.
zp_portable_library(zp2api_engine_portable SOURCES
  portable/polling_interval.cpp
  portable/window_list.cpp
  portable/printer_list_merge.cpp
  portable/spooler_enumeration.cpp
  portable/monitor_timer_rules.cpp
  portable/property_values.cpp
  portable/device_properties.cpp
  portable/printer_monitor.cpp
  portable/manager_engine.cpp
  LINKS contracts_portable base_portable)
zp_test(zp2api_engine_portable_test SOURCES
  portable/printer_list_merge_test.cpp
  portable/spooler_enumeration_test.cpp
  portable/window_list_test.cpp
  portable/monitor_timer_rules_test.cpp
  portable/device_properties_test.cpp
  portable/printer_monitor_test.cpp
  portable/manager_engine_test.cpp
  LINKS zp2api_engine_portable)
