// The agent benchmark's scenes of silent printers (agent_scale_benchmark scenes): see
// stall_scenes.cpp.
#pragma once

namespace zp::bench {

// argv: "scenes" [seconds per scene, default 30]. 0 when every scene ran.
int RunStallScenes(int argc, char** argv);

}  // namespace zp::bench
