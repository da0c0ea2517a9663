// The agent's published counts: written only into a mapping the agent made itself. A mapping
// of the name that exists already (another process made it first; a reader holds the one of
// an agent that stopped) is left alone and the counts wait until it is gone; an agent that
// stops leaves its readers no counts rather than old ones. The mapping's name is the test's
// own, so that no agent of another test meets it.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "agent/win32/agent_counts_record.h"

namespace zp {
namespace {

TEST(AgentCountsRecord, OnlyAMappingOfItsOwnIsWritten) {
  const std::string name = "Zerapath Agent Counts Test " + std::to_string(GetCurrentProcessId());
  AgentCounts counts;
  counts.clients = 7;
  counts.subscriptions = 9;
  AgentCountsRecord read{};

  // Another process made the mapping first, with figures of its own.
  HANDLE other = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                    sizeof(AgentCountsRecord), name.c_str());
  ASSERT_NE(other, nullptr);
  auto* planted = static_cast<AgentCountsRecord*>(
      MapViewOfFile(other, FILE_MAP_WRITE, 0, 0, sizeof(AgentCountsRecord)));
  ASSERT_NE(planted, nullptr);
  std::memset(planted, 0, sizeof *planted);
  planted->magic = kAgentCountsMagic;
  planted->size = sizeof(AgentCountsRecord);
  planted->clients = 1000;
  PublishAgentCounts(counts, name.c_str());
  EXPECT_EQ(planted->clients, 1000u) << "the agent wrote into another process's mapping";
  ASSERT_TRUE(ReadAgentCounts(&read, name.c_str()));
  EXPECT_EQ(read.clients, 1000u);  // what the other process wrote, untouched
  UnmapViewOfFile(planted);
  CloseHandle(other);

  // Gone: the next tick makes the agent's own.
  PublishAgentCounts(counts, name.c_str());
  ASSERT_TRUE(ReadAgentCounts(&read, name.c_str()));
  EXPECT_EQ(read.clients, 7u);
  EXPECT_EQ(read.subscriptions, 9u);

  // The agent stops while a reader holds the mapping: the reader sees no counts, and the
  // agent started again publishes once the reader has let the old mapping go.
  HANDLE reader = OpenFileMappingA(FILE_MAP_READ, FALSE, name.c_str());
  ASSERT_NE(reader, nullptr);
  ClosePublishedAgentCounts();
  EXPECT_FALSE(ReadAgentCounts(&read, name.c_str()));
  counts.clients = 8;
  PublishAgentCounts(counts, name.c_str());
  EXPECT_FALSE(ReadAgentCounts(&read, name.c_str()));
  CloseHandle(reader);
  PublishAgentCounts(counts, name.c_str());
  ASSERT_TRUE(ReadAgentCounts(&read, name.c_str()));
  EXPECT_EQ(read.clients, 8u);
  ClosePublishedAgentCounts();
}

}  // namespace
}  // namespace zp
