#include "agent/portable/model_mismatch_route.h"

#include <gtest/gtest.h>

#include <string>

namespace zp {
namespace {

// The attempts as "protocol@address" joined by spaces; remote ones marked with "!".
std::string Describe(const std::vector<NotifyAttempt>& attempts) {
  std::string text;
  for (const NotifyAttempt& a : attempts)
    text += (text.empty() ? "" : " ") + std::string(a.protocol_sequence) + "@" + a.address +
            (a.remote ? "!" : "");
  return text;
}

TEST(ModelMismatchRoute, ChoosesTheCallsByComputerProtocolsAndMarker) {
  struct Case {
    const char* target;
    uint8_t allowed;
    bool marker;
    const char* expected;
  } cases[] = {
      {"", 0x0F, true, "ncalrpc@"},
      {"vm", 0x0F, true, "ncalrpc@vm"},          // the own name in other letter case
      {"VM", 0x0F, false, ""},                   // no notification server runs here
      {"VM", 0x0E, true, ""},                    // ncalrpc not allowed
      {"PC2", 0x0F, true, "ncacn_ip_tcp@PC2! ncacn_nb_nb@PC2! ncacn_spx@PC2!"},
      {"PC2", 0x08, false, "ncacn_spx@PC2!"},    // the marker is this computer's
      {"PC2", 0x01, true, ""},
      {"PC2", 0x3F, true,
       "ncacn_ip_tcp@PC2! ncacn_nb_nb@PC2! ncacn_spx@PC2! ncacn_nb_tcp@PC2! ncacn_np@PC2!"},
      {"VMX", 0x02, true, "ncacn_ip_tcp@VMX!"},  // a longer name is another computer
  };
  for (const Case& c : cases)
    EXPECT_EQ(Describe(PlanModelNotify(c.target, "VM", c.allowed, c.marker)), c.expected)
        << c.target << " " << int(c.allowed) << " " << c.marker;
  EXPECT_EQ(Describe(PlanModelNotify(nullptr, "VM", 0x01, true)), "ncalrpc@");
}

TEST(ModelMismatchRoute, AnUnknownOwnerIsNotifiedAsGuest) {
  EXPECT_STREQ(NotifyUserName(nullptr), "GUEST");
  EXPECT_STREQ(NotifyUserName(""), "GUEST");
  EXPECT_STREQ(NotifyUserName("alice"), "alice");
  EXPECT_FALSE(IsOwnComputer("V", "VM"));
  EXPECT_EQ(RpcProtocolSequence(0x40), nullptr);
}

}  // namespace
}  // namespace zp
