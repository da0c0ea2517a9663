// String resources of the agent program.
#pragma once

#define IDS_AGENT_CAPTION 1
#define IDS_AGENT_NOT_FROM_SCM 2
#define IDS_AGENT_EXISTS 3
#define IDS_AGENT_WINDOW_TITLE 4
#define IDS_AGENT_WINDOW_CLASS 5
