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
  portable/agent_link_handles.cpp
  portable/job_entries.cpp
  portable/job_end_programs.cpp
  portable/job_tracking.cpp
  portable/device_job_tracking.cpp
  LINKS zp2api_portable contracts_portable base_portable)
zp_test(zp2api_engine_portable_test SOURCES
  portable/printer_list_merge_test.cpp
  portable/spooler_enumeration_test.cpp
  portable/window_list_test.cpp
  portable/monitor_timer_rules_test.cpp
  portable/device_properties_test.cpp
  portable/printer_monitor_test.cpp
  portable/manager_engine_test.cpp
  portable/agent_link_handles_test.cpp
  portable/job_tracking_test.cpp
  LINKS zp2api_engine_portable THREADED)

# The engine's Win32 seams: the spooler seam, the platform, posting to windows and the
# shared records over ZMapFile.
zp_win32_library(zp2api_engine_win32 SOURCES
  win32/win32_spooler_access.cpp
  win32/win32_engine_host.cpp
  win32/printer_message.cpp
  win32/engine_records.cpp
  LINKS zp2api_engine_portable zp2api_records spooler_seam base_win32)
zp_test(zp2api_engine_wine_test WIN32_ONLY SOURCES win32/manager_engine_wine_test.cpp
  LINKS zp2api_engine_win32 test_support DEPENDS spooler_tool standin_spooler)
if(TARGET zp2api_engine_wine_test)
  set_property(TEST zp2api_engine_wine_test APPEND PROPERTY FIXTURES_REQUIRED spooler_standin)
  # It also publishes the desktop's one list record.
  set_property(TEST zp2api_engine_wine_test APPEND PROPERTY RESOURCE_LOCK spooler_standin
    zp2api_list_record)
endif()
# The engine's requests from client processes and its agent notifications and replies,
# fuzzed over the engine tests' fakes.
zp_fuzz_target(zp2api_engine_dispatch_fuzz SOURCES fuzz/engine_dispatch_fuzz.cpp
  LINKS zp2api_engine_portable qnapi_core transport_core fuzz_steps
  CORPUS fuzz/corpus/engine_dispatch)
