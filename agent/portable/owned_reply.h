// OwnedReply: the one owner of a client's reply (QNPendingReply, pending_reply.h). It is
// handed down the road by reference, from the dispatcher to the object that carries the
// request out: an object that takes the reply to complete it later moves it out of the
// owner; one that completes it at once, or refuses it, leaves it there. Whoever owns the
// reply last completes it or lets it go unanswered (dropped), so each reply is completed or
// dropped exactly once.
#pragma once

#include <memory>

namespace zp {

class QNPendingReply;
using OwnedReply = std::unique_ptr<QNPendingReply>;

}  // namespace zp
