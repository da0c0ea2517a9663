// The job-language device's requests, as its port work carries them out: a client's property
// reads and writes. Each opens the port for itself when it is closed, checks that the printer
// speaks the job language, and closes what it opened. A read sends its inquiries between two
// echoes of its own, collects the printer's answers between them, and answers each list
// asked with what the printer said (or, for a toner's calibration, what setup wrote).
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "agent/portable/pending_reply.h"
#include "agent/portable/xkd_device.h"
#include "agent/portable/xkd_reply_buffer.h"
#include "contracts/portable/property_codec.h"
#include "contracts/portable/property_ids.h"
#include "contracts/portable/request_codes.h"
#include "contracts/portable/status_codes.h"

namespace zp {
namespace {

constexpr uint32_t kErrorIoDeviceTimeout = 1121;  // no echo within the collecting time
constexpr uint32_t kStatusBusyCode = 10000;       // a code that a later answer overrides

// A deep copy of one property list, in its packed form with the in-memory records over it.
struct HeldList {
  std::vector<uint8_t> block;
  UnpackedLists view;
  const PropertyList& List() const { return view.lists[0]; }
};

bool Hold(const PropertyList& list, HeldList* out) {
  const uint64_t size = PackedListsSize(&list, 1);
  if (size >= kPackedListsLimit) return false;
  out->block.assign(static_cast<size_t>(size), 0);
  return PackLists(&list, 1, out->block.data(), out->block.size(), 0) &&
         UnpackLists(out->block.data(), out->block.size(), 0, 1, &out->view);
}

// The printer's answer to a list asked: the last one it gave, for the status code the last
// that is not the busy code, which a later answer overrides; null when it gave none.
const PropertyList* BestAnswer(uint32_t id, const std::vector<HeldList>& held) {
  const PropertyList* best = nullptr;
  const PropertyList* best_not_busy = nullptr;
  for (const HeldList& h : held) {
    const PropertyList& l = h.List();
    if (l.id != id) continue;
    best = &l;
    if (l.count && !IsDataValue(l.values[0].type) && l.values[0].value != kStatusBusyCode)
      best_not_busy = &l;
  }
  return id == prop::kStatusCode && best_not_busy ? best_not_busy : best;
}

}  // namespace

std::string QNXkdDevice::CalibrationText(uint32_t id) {
  // The first value name is spelt as setup writes it.
  static const char* const kNames[] = {"CARIBRATION:YELLOW", "CALIBRATION:MAGENTA",
                                       "CALIBRATION:CYAN", "CALIBRATION:BLACK"};
  std::string text;
  if (id >= prop::kTonerYellow && id <= prop::kTonerBlack &&
      host_.ReadPortText(port_name_, kNames[id - prop::kTonerYellow], &text) && !text.empty())
    return text.substr(0, 259);
  return "?";
}

int32_t QNXkdDevice::OpenForRequest(bool* opened) {
  // Text written while a print job holds the port would land inside the job's data; a
  // device going reads nothing more.
  if (const int32_t interrupted = Interrupted()) return interrupted;
  *opened = !IsPortOpen();
  if (*opened) {
    if (const int32_t error = Open()) return error;
  }
  // Job-language text sent to a printer that does not speak it would print as garbage.
  if (!IsXkdPrinter()) {
    if (*opened) Close();
    return kXkdPortBusy;
  }
  return 0;
}

int32_t QNXkdDevice::GetPrinterData(OwnedReply& reply) {
  return requests_.Take(reply, [this](OwnedReply& r) { return ReadPrinterData(r); });
}

int32_t QNXkdDevice::ReadPrinterData(OwnedReply& reply) {
  bool opened = false;
  if (const int32_t error = OpenForRequest(&opened)) return error;
  const int32_t result = ReadOnOpenPort(reply);
  if (opened) Close();
  return result;
}

int32_t QNXkdDevice::ReadOnOpenPort(OwnedReply& reply) {
  const QNAgentRequest& request = *reply->Request();
  const uint32_t option = ModelCode(model_);
  // The tag tells this read's echoes from those of every earlier read, also of an earlier
  // device on the port (its first part is the tick the device was made at).
  char tag[24];
  std::snprintf(tag, sizeof(tag), "%08X-%u", read_tag_base_, ++read_count_);
  XkdReadEchoes echoes(tag);
  if (const uint32_t error = SendInquiries(request, echoes, option))
    return -static_cast<int32_t>(error);

  std::vector<HeldList> held;
  int32_t called_off = 0;
  const CollectEnd end =
      CollectAnswers(*reply, echoes, option, &called_off, [&](const PropertyList& answer) {
        for (uint32_t j = 0; j < request.ListCount(); ++j) {
          if (answer.id != request.Lists()[j].id) continue;
          HeldList copy;
          if (Hold(answer, &copy)) held.push_back(std::move(copy));
          break;
        }
      });
  switch (end) {
    case CollectEnd::kCalledOff:
      return called_off;  // left early: nothing of the collect is answered
    case CollectEnd::kClientGone:
      reply.reset();  // dropped: nobody to tell
      return 0;
    case CollectEnd::kTimedOut:
      reply->CompleteGetPrinterData(-static_cast<int32_t>(kErrorIoDeviceTimeout), DeviceHandle(),
                                    request.Text(), request.ListCount(), request.Lists());
      return 0;
    case CollectEnd::kEchoed: break;
  }
  AnswerRead(*reply, [&](uint32_t id) { return BestAnswer(id, held); });
  return 0;
}

uint32_t QNXkdDevice::SendInquiries(const QNAgentRequest& request, const XkdReadEchoes& echoes,
                                    uint32_t option) {
  // Inquiries only (a list that carries a value would become a setting), between the echoes
  // of this read.
  PropertyValue echo_values[] = {TextValue(echoes.StartText()), TextValue(echoes.EndText())};
  std::vector<PropertyList> inquiries(1, {prop::kEcho, 0, 1, &echo_values[0]});
  for (uint32_t i = 0; i < request.ListCount(); ++i)
    inquiries.push_back({request.Lists()[i].id, 16, 0, nullptr});
  inquiries.push_back({prop::kEcho, 0, 1, &echo_values[1]});
  return SendProperties(inquiries.data(), static_cast<uint32_t>(inquiries.size()), option);
}

QNXkdDevice::CollectEnd QNXkdDevice::CollectAnswers(
    QNPendingReply& reply, XkdReadEchoes& echoes, uint32_t option, int32_t* called_off,
    const std::function<void(const PropertyList& answer)>& take) {
  XkdReplyBuffer buffer;
  std::vector<char> chunk(XkdReplyBuffer::kReadSize);
  const uint32_t start = Clock().Now();
  // 20 s of collecting, or less for a read that waited its turn behind another: it is
  // answered once it is as old as the dispatcher lets a request get, while its client still
  // waits (a full collect begun late would answer after the client gave up).
  const int32_t collect_ms =
      std::min(static_cast<int32_t>(kXkdCollectMs),
               kRequestMaximumAgeMs - TickDifference(start, reply.Request()->received));
  for (;;) {
    buffer.Append(chunk.data(), ReadChunk(chunk.data()));
    if (buffer.Size()) {
      XkdStatusPairs pairs;
      std::unique_lock<std::mutex> converting(ConverterLock());
      buffer.ConvertBlocks(parser_, option, false, [&](const PropertyList* got, uint32_t n) {
        pairs.Take(got, n);
        echoes.Take(got, n, take);
      });
      converting.unlock();
      if (pairs.HasPair()) {
        last_report_tick_ = Clock().Now();
        SetStatus(0, pairs.Code(), MapStatusCode(pairs.Code(), pairs.OnlineState()), true);
      }
      // A flood without form feeds is dropped; the echo or the time limit ends the wait.
      if (buffer.Room() < 4096) buffer.Clear();
    }
    if (echoes.Ended()) return CollectEnd::kEchoed;
    if ((*called_off = Interrupted()) != 0) return CollectEnd::kCalledOff;
    // The client that asked has gone: nobody waits for the rest of the collect, and the
    // port is free for the next request (a read queued behind a collect of a silent
    // printer would otherwise be answered after its own client had given up).
    if (!reply.IsClientAlive()) return CollectEnd::kClientGone;
    if (TickDifference(Clock().Now(), start) >= collect_ms) return CollectEnd::kTimedOut;
    host_.Pause(kXkdReadPauseMs);
  }
}

void QNXkdDevice::AnswerRead(QNPendingReply& reply,
                             const std::function<const PropertyList*(uint32_t id)>& answer_to) {
  const QNAgentRequest& request = *reply.Request();
  const uint32_t list_count = request.ListCount();
  const PropertyList* lists = request.Lists();
  std::vector<PropertyList> answers(list_count);
  std::vector<PropertyValue> fallback_values(list_count);
  std::vector<std::string> fallback_texts(list_count);
  for (uint32_t j = 0; j < list_count; ++j) {
    if (const PropertyList* given = answer_to(lists[j].id)) {
      answers[j] = *given;
      continue;
    }
    fallback_texts[j] = CalibrationText(lists[j].id);
    fallback_values[j] = TextValue(fallback_texts[j].c_str());
    answers[j] = {lists[j].id, 0, 1, &fallback_values[j]};
  }
  reply.CompleteGetPrinterData(0, DeviceHandle(), request.Text(), list_count, answers.data());
}

int32_t QNXkdDevice::SetPrinterData(OwnedReply& reply) {
  return requests_.Take(reply, [this](OwnedReply& r) { return WritePrinterData(r); });
}

int32_t QNXkdDevice::WritePrinterData(OwnedReply& reply) {
  const QNAgentRequest& request = *reply->Request();
  bool opened = false;
  if (const int32_t error = OpenForRequest(&opened)) return error;
  const uint32_t error = SendProperties(request.Lists(), request.ListCount(), ModelCode(model_));
  if (error != 0) {
    if (opened) Close();
    return -static_cast<int32_t>(error);
  }
  reply->CompleteSetPrinterData(0, DeviceHandle(), request.Text(), request.ListCount(),
                                request.Lists());
  if (opened) Close();
  return 0;
}

}  // namespace zp
