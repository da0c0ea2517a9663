/*
 * Builds security attributes that grant one access mask to the world SID. It allocates the SID,
 * then fills a descriptor and a fixed-size ACL held in the object's own buffers with a single
 * allow entry.
 */
#include "transport/win32/everyone_security.h"

namespace zp {

EveryoneSecurity::EveryoneSecurity(DWORD access) {
  // The SID itself rather than the account name, which differs on localized systems.
  SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
  // When this or any later step fails, ready_ stays false, so get() yields null and only a SID
  // that was allocated is freed.
  if (!AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone_))
    return;
  auto* acl = reinterpret_cast<PACL>(acl_);
  if (!InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
      !InitializeAcl(acl, sizeof(acl_), ACL_REVISION) ||
      !AddAccessAllowedAce(acl, ACL_REVISION, access, everyone_) ||
      !SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE))
    return;
  attributes_.nLength = sizeof(attributes_);
  attributes_.lpSecurityDescriptor = &descriptor_;
  attributes_.bInheritHandle = FALSE;
  ready_ = true;
}

EveryoneSecurity::~EveryoneSecurity() {
  if (everyone_) FreeSid(everyone_);
}

}  // namespace zp
