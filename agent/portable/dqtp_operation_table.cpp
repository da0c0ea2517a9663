/*
 * Builds the operation table through which a control-protocol device serves its properties: each
 * row groups property entries with one read function and one write function. Attribute, variable
 * and method-value reads start an asynchronous library request, and a callback on a library thread
 * converts the answer, fills the list and finishes. Font-id, echo and table reads, and every
 * write, call the library synchronously and finish before returning. Writes of attributes and
 * methods are sent once more after a time-out or lost link if the device reconnects. The attribute
 * map translates a property id into the object and attribute a request names.
 */
#include "agent/portable/dqtp_operation_table.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "agent/portable/dqtp_method_table.h"
#include "agent/portable/dqtp_table_walk.h"
#include "base/portable/byte_io.h"

namespace zp {

namespace {

// Every function in the table goes through this cast, so the context handed to them must really be
// a DqtpOperationContext.
DqtpOperationContext* Context(DeviceOperationContext* c) {
  return reinterpret_cast<DqtpOperationContext*>(c);
}

// --- the attribute map -----------------------------------------------------------------

struct AttributeRow {
  uint32_t property;
  uint16_t attribute;
  uint32_t object;
};

// Searched linearly by FindDqtpAttribute, so only the first row for a property is ever used. Many
// properties share one pair, e.g. the tray defaults all name attribute 2085 of object 601; the
// property id travels separately to ConvertAttributeValue.
constexpr AttributeRow kAttributeMap[] = {
    {0x10001, 124, 601},  {0x10002, 118, 601},  {0x10003, 126, 601},  {0x10040, 126, 601},
    {0x30040, 126, 601},  {0x10005, 126, 601},  {0x10004, 1013, 101}, {0x30070, 1013, 101},
    {0x10006, 122, 601},  {0x10030, 1017, 101}, {0x10031, 1018, 101}, {0x10032, 1019, 101},
    {0x20001, 2058, 501}, {0x21001, 2085, 601}, {0x21002, 2085, 601}, {0x30010, 2085, 601},
    {0x30015, 2085, 601}, {0x30016, 2085, 601}, {0x30017, 2085, 601}, {0xE0, 2085, 601},
    {0xE1, 2085, 601},    {0xE2, 2085, 601},    {0xE3, 2085, 601},    {0xE4, 2085, 601},
    {0xE5, 2085, 601},    {0xE6, 2085, 601},    {0xF0, 2085, 601},    {0xF1, 2085, 601},
    {0xF2, 2085, 601},    {0xF3, 2085, 601},    {0xF4, 2085, 601},    {0xF5, 2085, 601},
    {0x104, 2085, 601},   {0x105, 2085, 601},   {0x106, 2085, 601},   {0x107, 2085, 601},
    {0x108, 2085, 601},   {0x109, 2085, 601},   {0x10A, 2085, 601},   {0x30020, 2088, 601},
    {0x30025, 2088, 601}, {0x30050, 10402, 2003},
};
// Keeps the map at 42 rows, so adding or removing a row needs this count changed too.
static_assert(sizeof(kAttributeMap) / sizeof(kAttributeMap[0]) == 42);

// An answer naming this attribute triggers the extra capacity read in AttributeReadCallback when
// NeedsTrayCapacities holds.
constexpr uint16_t kTrayAttribute = 2085;
constexpr uint16_t kTrayCapacityAttribute = 2086;
// The object for variable reads and writes, and also the target of the form feed method.
constexpr uint32_t kVariableObject = 0x01910000;
constexpr uint16_t kMethodReadVariable = 8208;
constexpr uint16_t kMethodWriteVariable = 8209;
// Sent with the 32-byte record from StoreDqtpTableQuery as its parameters.
constexpr uint16_t kMethodTableQuery = 8211;
constexpr uint16_t kMethodFormFeed = 102;
constexpr uint16_t kMethodTestPrint = 103;

// The list's first value as a text (texts as they are, numbers in decimal).
std::string FirstValueText(const PropertyList* list) {
  // An empty list or a missing value array gives an empty string, which a write then sends with
  // length 0.
  if (list->count == 0 || list->values == nullptr) return std::string();
  const PropertyValue& v = list->values[0];
  // Texts are bounded at 0xFFFF bytes by strnlen, bytes use their stored length, and anything else
  // prints as decimal, e.g. a number 42 gives "42".
  if (v.type == kValueText && v.value) return std::string(ValueText(v), strnlen(ValueText(v), 0xFFFF));
  if (v.type == kValueBytes && v.value) return std::string(ValueText(v), v.length);
  return std::to_string(static_cast<uint32_t>(v.value));
}

uint32_t FirstValueNumber(const PropertyList* list) {
  if (list->count == 0 || list->values == nullptr) return 0;
  const PropertyValue& v = list->values[0];
  // Texts are parsed as decimal by strtoul, so "12x" gives 12 and "abc" gives 0; an empty list
  // also gives 0.
  if (v.type == kValueText && v.value) return static_cast<uint32_t>(std::strtoul(ValueText(v), nullptr, 10));
  return static_cast<uint32_t>(v.value);
}

// A read that failed: the failure value and the result.
void FailRead(DqtpOperationContext* c, int32_t result) {
  // The failure value is copied into the list before Finish, so the caller sees both it and the
  // error code.
  c->values->SetFailure();
  c->values->Fill(c->list);
  c->Finish(result);
}

int32_t ReadErrorOf(DqtpOperationContext* c, uint16_t r) {
  // A lost link only raises the reconnect flag here; the reconnect itself happens elsewhere.
  if (DqtpLinkLost(r)) c->device->SetReconnectFlag();
  return DqtpReadError(r);
}

int32_t WriteErrorOf(DqtpOperationContext* c, uint16_t r) {
  if (DqtpLinkLost(r)) c->device->SetReconnectFlag();
  return DqtpWriteError(r);
}

// Sends a write; on 20 or a lost link reconnects and sends it once more.
template <typename Send>
int32_t WriteWithRetry(DqtpOperationContext* c, Send send) {
  // At most one resend: if the reconnect fails, -1460 is returned without a second send, and
  // otherwise only the second send's result is mapped.
  uint16_t r = send();
  if (r == dqtp::kResultTimeout || DqtpLinkLost(r)) {
    if (!c->device->ReconnectForRetry()) return -1460;
    r = send();
  }
  return WriteErrorOf(c, r);
}

// --- read callbacks (library callback threads) ---------------------------------------
// A read the printer did not answer ends with its error (-1460 for a time-out or a lost end
// point), not as a success with the failure value.

void DQTP_STDCALL AttributeReadCallback(uintptr_t user, uint16_t result, void* reply) {
  // user is the context pointer that the read function passed as the request's user data.
  auto* c = reinterpret_cast<DqtpOperationContext*>(user);
  const auto* answer = static_cast<const dqtp::DqtpAttributeReply*>(reply);
  if (result != dqtp::kResultSuccess || answer == nullptr) {
    return FailRead(c, ReadErrorOf(c, result));
  }
  DqtpAnswerFacts facts;
  // Only tray answers for properties that need capacities take this path; every other answer is
  // converted directly.
  if (answer->attribute == kTrayAttribute && NeedsTrayCapacities(c->list->id)) {
    // The capacities come from a second, synchronous read; without them the records keep
    // the names only.
    DqtpOperationDevice* d = c->device;
    const dqtp::DqtpAttributeRequest request{kDqtpDeviceObject, kTrayCapacityAttribute};
    dqtp::DqtpAttributeReply capacities{};
    // A synchronous get issued from the callback thread, on the same end point and target as the
    // asynchronous read.
    const uint16_t r = d->Library().functions.get(d->EndPoint(), d->Target(), &request, &capacities);
    if (DqtpLinkLost(r)) d->SetReconnectFlag();
    // Capacities only from an answer that names their attribute: the library decodes the
    // value by the attribute the printer names.
    const bool have_capacities =
        r == dqtp::kResultSuccess && capacities.attribute == kTrayCapacityAttribute;
    ConvertAttributeValue(c->list->id, answer->attribute, answer->value, c->values, &facts,
                          have_capacities ? capacities.value : nullptr);
    // Freed only after ConvertAttributeValue has read capacities.value; FreeDqtpReply leaves a
    // block the library did not allocate alone.
    FreeDqtpReply(d->Library(), capacities.block);
  } else {
    ConvertAttributeValue(c->list->id, answer->attribute, answer->value, c->values, &facts);
  }
  // The values reach the list before Finish, and status and error counts are stored only when the
  // conversion reported them in facts.
  c->values->Fill(c->list);
  c->device->NoteAnswer();
  if (facts.status) c->device->StoreAndApplyStatus(facts.octets);
  if (facts.error_count) c->device->StoreErrorCount(facts.errors);
  c->Finish(0);
}

void DQTP_STDCALL VariableReadCallback(uintptr_t user, uint16_t result, void* reply) {
  auto* c = reinterpret_cast<DqtpOperationContext*>(user);
  const auto* answer = static_cast<const dqtp::DqtpMethodReply*>(reply);
  if (result != dqtp::kResultSuccess || answer == nullptr) {
    return FailRead(c, ReadErrorOf(c, result));
  }
  c->device->NoteAnswer();
  // The raw result bytes and their length go to the converter; this callback never looks inside
  // them.
  ConvertVariableResult(static_cast<const uint8_t*>(answer->results), answer->result_length,
                        c->values);
  c->values->Fill(c->list);
  c->Finish(0);
}

void DQTP_STDCALL MethodReadCallback(uintptr_t user, uint16_t result, void* reply) {
  auto* c = reinterpret_cast<DqtpOperationContext*>(user);
  const auto* answer = static_cast<const dqtp::DqtpMethodReply*>(reply);
  if (result != dqtp::kResultSuccess || answer == nullptr) {
    return FailRead(c, ReadErrorOf(c, result));
  }
  c->device->NoteAnswer();
  ConvertMethodResult(c->list->id, static_cast<const uint8_t*>(answer->results),
                      answer->result_length, c->values);
  c->values->Fill(c->list);
  c->Finish(0);
}

// --- read functions ------------------------------------------------------------------

void ReadAttribute(DeviceOperationContext* context) {
  DqtpOperationContext* c = Context(context);
  DqtpAttributeLocation at{};
  // A property missing from the attribute map fails with -87 and the failure value, without
  // sending anything.
  if (!FindDqtpAttribute(c->list->id, &at)) return FailRead(c, -87);
  DqtpOperationDevice* d = c->device;
  const dqtp::DqtpAttributeRequest request{at.object, at.attribute};
  // The loop repeats only while the library refuses to start the request. With retries 2 an
  // ordinary attribute gets 3 attempts; the status attribute always gets 3. Only the last
  // refusal's code is reported.
  const uint32_t attempts = at.attribute == kDqtpStatusAttribute ? 3 : c->retries + 1;
  uint16_t r = 0;
  for (uint32_t i = 0; i < attempts; ++i) {
    r = d->Library().functions.get_async(d->EndPoint(), d->Target(), &request,
                                         AttributeReadCallback, reinterpret_cast<uintptr_t>(c));
    if (r == dqtp::kResultSuccess) return;  // the callback finishes the read
  }
  FailRead(c, ReadErrorOf(c, r));
}

void ReadFontIds(DeviceOperationContext* context) {
  DqtpOperationContext* c = Context(context);
  DqtpOperationDevice* d = c->device;
  static const uint16_t kFontId[] = {10402};
  // The request's size comes from ListSize, and the attribute list holds just the font-id
  // attribute.
  const dqtp::DqtpListObjectAttributesRequest request{0, d->ListSize(), 1, 1003, 1, kFontId};
  dqtp::DqtpObjectAttributeReply reply{};
  const uint16_t r =
      d->Library().functions.list_object_attributes(d->EndPoint(), d->Target(), &request, &reply);
  if (r != dqtp::kResultSuccess) {
    FreeDqtpReply(d->Library(), reply.block);
    return FailRead(c, ReadErrorOf(c, r));
  }
  d->NoteAnswer();
  c->values->Clear();
  // A null entry array is treated as empty, and entries with a value of zero length are skipped.
  for (uint16_t i = 0; reply.entries && i < reply.count; ++i) {
    // Each value is decoded by the attribute its entry names: only font ids are texts here.
    if (reply.entries[i].attribute != kFontId[0]) continue;
    const auto* o = static_cast<const dqtp::DqtpOctets*>(reply.entries[i].value);
    if (o && o->length && o->bytes) c->values->AddText(reinterpret_cast<const char*>(o->bytes), o->length);
  }
  FreeDqtpReply(d->Library(), reply.block);
  // With no font ids the read still finishes with 0, but carries the failure value.
  if (c->values->Count() == 0) c->values->SetFailure();
  c->values->Fill(c->list);
  c->Finish(0);
}

void ReadEcho(DeviceOperationContext* context) {
  DqtpOperationContext* c = Context(context);
  DqtpOperationDevice* d = c->device;
  // The echo text is sent without its terminating NUL, since sizeof counts it.
  const dqtp::DqtpEchoRequest request{reinterpret_cast<const uint8_t*>(kDqtpEchoText),
                                      static_cast<uint16_t>(sizeof kDqtpEchoText - 1)};
  dqtp::DqtpEchoReply reply{};
  const uint16_t r = d->Library().functions.echo(d->EndPoint(), d->Target(), &request, &reply);
  // Only the result code matters, so the reply is freed at once; an echo read fills no values into
  // the list.
  FreeDqtpReply(d->Library(), reply.block);
  if (r == dqtp::kResultSuccess) d->NoteAnswer();
  c->Finish(ReadErrorOf(c, r));
}

// The method parameters {u8 L1, prefix, u8 L2, name}, with a leading byte when given.
std::vector<uint8_t> VariableParameters(int lead, const char* prefix, const char* name) {
  // Each length is cut to its low 8 bits. A 300-byte name therefore sends length 44 and copies
  // only 44 bytes. With lead 1, prefix "ZEMS" and name "ZOOM" the result is {1, 4, Z E M S, 4, Z O
  // O M}. A negative lead omits the leading byte.
  std::vector<uint8_t> p;
  if (lead >= 0) p.push_back(static_cast<uint8_t>(lead));
  const size_t lp = std::strlen(prefix) & 0xFF, ln = std::strlen(name) & 0xFF;
  p.push_back(static_cast<uint8_t>(lp));
  p.insert(p.end(), prefix, prefix + lp);
  p.push_back(static_cast<uint8_t>(ln));
  p.insert(p.end(), name, name + ln);
  return p;
}

void ReadVariableWithPrefix(DeviceOperationContext* context, const char* prefix) {
  DqtpOperationContext* c = Context(context);
  DqtpOperationDevice* d = c->device;
  // Reads put the lead byte 1 before the prefix, and a null name is sent as an empty one.
  const std::vector<uint8_t> parameters = VariableParameters(1, prefix, c->name ? c->name : "");
  const dqtp::DqtpMethodRequest request{kVariableObject, kMethodReadVariable, parameters.data(),
                                        static_cast<uint16_t>(parameters.size())};
  const uint16_t r = d->Library().functions.execute_method_async(
      d->EndPoint(), d->Target(), &request, VariableReadCallback, reinterpret_cast<uintptr_t>(c));
  // On success VariableReadCallback finishes the read. If the library refuses the request, the
  // read fails here instead.
  if (r != dqtp::kResultSuccess) FailRead(c, ReadErrorOf(c, r));
}

void ReadVariable(DeviceOperationContext* c) { ReadVariableWithPrefix(c, ""); }
void ReadZemsVariable(DeviceOperationContext* c) { ReadVariableWithPrefix(c, "ZEMS"); }
void ReadN201Variable(DeviceOperationContext* c) { ReadVariableWithPrefix(c, "N201"); }
void ReadEscpVariable(DeviceOperationContext* c) { ReadVariableWithPrefix(c, "ESCP"); }

void ReadMethodValue(DeviceOperationContext* context) {
  DqtpOperationContext* c = Context(context);
  DqtpTableQuery query{};
  // Only properties in the method table can be read this way; the others fail with -87.
  if (!FindDqtpTableQuery(c->list->id, &query)) return FailRead(c, -87);
  DqtpOperationDevice* d = c->device;
  uint8_t record[32];
  StoreDqtpTableQuery(query, record);
  const dqtp::DqtpMethodRequest request{kDqtpDeviceObject, kMethodTableQuery, record, 32};
  const uint16_t r = d->Library().functions.execute_method_async(
      d->EndPoint(), d->Target(), &request, MethodReadCallback, reinterpret_cast<uintptr_t>(c));
  if (r != dqtp::kResultSuccess) FailRead(c, ReadErrorOf(c, r));
}

// The printer's tables, walked by synchronous method calls (dqtp_table_walk.h).
class DeviceTablePrinter final : public DqtpTablePrinter {
 public:
  explicit DeviceTablePrinter(DqtpOperationContext* c) : c_(c) {}
  // Adapts the device to the table walk: each block becomes one synchronous method call on the
  // device object.
  int32_t ExecuteMethod(uint16_t method, const std::vector<uint8_t>& parameters,
                        std::vector<uint8_t>* results) override {
    DqtpOperationDevice* d = c_->device;
    // A walk of many blocks stops between them once the device's work is called off.
    if (const int32_t off = d->CalledOff()) return off;
    const dqtp::DqtpMethodRequest request{kDqtpDeviceObject, method, parameters.data(),
                                          static_cast<uint16_t>(parameters.size())};
    dqtp::DqtpMethodReply reply{};
    const uint16_t r =
        d->Library().functions.execute_method(d->EndPoint(), d->Target(), &request, &reply);
    if (r == dqtp::kResultSuccess) {
      d->NoteAnswer();
      const auto* bytes = static_cast<const uint8_t*>(reply.results);
      // results is replaced only on success and left as it was on failure; a null result pointer
      // gives an empty vector.
      results->assign(bytes, bytes ? bytes + reply.result_length : bytes);
    }
    FreeDqtpReply(d->Library(), reply.block);
    return r == dqtp::kResultSuccess ? 0 : ReadErrorOf(c_, r);
  }
  void Pause(uint32_t milliseconds) override {
    // Blocks the calling thread for the whole pause.
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  }

 private:
  DqtpOperationContext* c_;
};

void ReadTableValue(DeviceOperationContext* context) {
  DqtpOperationContext* c = Context(context);
  DeviceTablePrinter printer(c);
  // The walk's values are filled into the list even when it fails, and its result code is passed
  // through unchanged.
  const int32_t r = ReadDqtpTableValue(c->list->id, printer, c->values);
  c->values->Fill(c->list);
  c->Finish(r);
}

void ReadAllProperties(DeviceOperationContext* context) {
  DqtpOperationContext* c = Context(context);
  // Answers with an empty list of size 16 without contacting the printer.
  c->list->count = 0;
  c->list->values = nullptr;
  c->list->size = 16;
  c->Finish(0);
}

// --- write functions -----------------------------------------------------------------

void WriteAttribute(DeviceOperationContext* context) {
  DqtpOperationContext* c = Context(context);
  DqtpAttributeLocation at{};
  // An unknown property finishes with -87 and sends nothing.
  if (!FindDqtpAttribute(c->list->id, &at)) return c->Finish(-87);
  DqtpOperationDevice* d = c->device;
  // Cut to 255 bytes so the length fits the u8 length fields of both value forms.
  const std::string text = FirstValueText(c->list).substr(0, 255);
  // Texts of the manager attributes travel as {u16 0, octets}, the others as octets. The
  // library only reads the bytes.
  uint8_t* const bytes = const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>(text.data()));
  const dqtp::DqtpPackedOctetsValue packed{0, static_cast<uint8_t>(text.size()), bytes};
  const dqtp::DqtpOctets octets{static_cast<uint8_t>(text.size()), bytes};
  // Only 0x10030 to 0x10032 take the packed form.
  const bool manager_text = c->list->id >= 0x10030 && c->list->id <= 0x10032;
  // The request points at packed or octets and through them at text; all three are locals that
  // outlive WriteWithRetry, because the lambda runs inside it.
  const dqtp::DqtpAttributeValue request{at.object, at.attribute,
                                         manager_text ? static_cast<const void*>(&packed)
                                                      : static_cast<const void*>(&octets)};
  // The lambda may run twice, and each run frees its own reply.
  c->Finish(WriteWithRetry(c, [&] {
    dqtp::DqtpAttributeReply reply{};
    const uint16_t r = d->Library().functions.set(d->EndPoint(), d->Target(), &request, &reply);
    FreeDqtpReply(d->Library(), reply.block);
    return r;
  }));
}

void WriteOnline(DeviceOperationContext* context) {
  DqtpOperationContext* c = Context(context);
  DqtpOperationDevice* d = c->device;
  const uint32_t value = FirstValueNumber(c->list);
  // Only 3 and 4 are accepted; 3 calls enable and 4 disable. Any other value finishes with -29 and
  // sends nothing.
  if (value != 3 && value != 4) return c->Finish(-29);
  uint32_t object = kDqtpControlObject;
  dqtp::DqtpWordReply reply{};
  const auto send = value == 3 ? d->Library().functions.enable : d->Library().functions.disable;
  // Neither enable nor disable is resent after a time-out or lost link.
  c->Finish(WriteErrorOf(c, send(d->EndPoint(), d->Target(), &object, &reply)));
}

void WriteEcho(DeviceOperationContext* context) {
  DqtpOperationContext* c = Context(context);
  DqtpOperationDevice* d = c->device;
  // Cut to 0xFFFF bytes so the length fits the request's u16.
  const std::string text = FirstValueText(c->list).substr(0, 0xFFFF);
  const dqtp::DqtpEchoRequest request{reinterpret_cast<const uint8_t*>(text.data()),
                                      static_cast<uint16_t>(text.size())};
  dqtp::DqtpEchoReply reply{};
  const uint16_t r = d->Library().functions.echo(d->EndPoint(), d->Target(), &request, &reply);
  FreeDqtpReply(d->Library(), reply.block);
  c->Finish(WriteErrorOf(c, r));
}

// Accepts the write and finishes with 0 without contacting the printer.
void WriteNothing(DeviceOperationContext* context) { Context(context)->Finish(0); }

void WriteEndOfJob(DeviceOperationContext* context) {
  DqtpOperationContext* c = Context(context);
  DqtpOperationDevice* d = c->device;
  // The job number is the first value as a number, so a non-numeric text cancels job 0.
  uint32_t job = FirstValueNumber(c->list);
  dqtp::DqtpWordReply reply{};
  const uint16_t r = d->Library().functions.cancel_job(d->EndPoint(), d->Target(), &job, &reply);
  // RefreshJobs is called only after a successful cancel.
  if (r == dqtp::kResultSuccess) d->RefreshJobs();
  c->Finish(WriteErrorOf(c, r));
}

void WriteReset(DeviceOperationContext* context) {
  DqtpOperationContext* c = Context(context);
  DqtpOperationDevice* d = c->device;
  // The reset code is the first value minus 3, cut to a byte, so a value of 4 sends 1.
  const dqtp::DqtpWordByte request{kDqtpDeviceObject,
                                   static_cast<uint8_t>(FirstValueNumber(c->list) - 3)};
  dqtp::DqtpWordByteReply reply{};
  c->Finish(WriteErrorOf(c, d->Library().functions.reset(d->EndPoint(), d->Target(), &request, &reply)));
}

int32_t SendMethod(DqtpOperationContext* c, uint32_t object, uint16_t method,
                   const std::vector<uint8_t>& parameters) {
  DqtpOperationDevice* d = c->device;
  // Empty parameters travel as a null pointer with length 0.
  const dqtp::DqtpMethodRequest request{object, method,
                                        parameters.empty() ? nullptr : parameters.data(),
                                        static_cast<uint16_t>(parameters.size())};
  return WriteWithRetry(c, [&] {
    dqtp::DqtpMethodReply reply{};
    const uint16_t r =
        d->Library().functions.execute_method(d->EndPoint(), d->Target(), &request, &reply);
    FreeDqtpReply(d->Library(), reply.block);
    return r;
  });
}

void WriteVariableWithPrefix(DeviceOperationContext* context, const char* prefix) {
  DqtpOperationContext* c = Context(context);
  // Writes have no lead byte; the value follows as {u8 length, bytes}, cut to 255. Name "COPIES"
  // with value "2" gives {0, 6, C O P I E S, 1, '2'}.
  std::vector<uint8_t> parameters = VariableParameters(-1, prefix, c->name ? c->name : "");
  const std::string value = FirstValueText(c->list).substr(0, 255);
  parameters.push_back(static_cast<uint8_t>(value.size()));
  parameters.insert(parameters.end(), value.begin(), value.end());
  c->Finish(SendMethod(c, kVariableObject, kMethodWriteVariable, parameters));
}

void WriteVariable(DeviceOperationContext* c) { WriteVariableWithPrefix(c, ""); }
void WriteZemsVariable(DeviceOperationContext* c) { WriteVariableWithPrefix(c, "ZEMS"); }
void WriteN201Variable(DeviceOperationContext* c) { WriteVariableWithPrefix(c, "N201"); }
void WriteEscpVariable(DeviceOperationContext* c) { WriteVariableWithPrefix(c, "ESCP"); }

void WriteFormFeed(DeviceOperationContext* context) {
  DqtpOperationContext* c = Context(context);
  // A form feed carries no parameters.
  c->Finish(SendMethod(c, kVariableObject, kMethodFormFeed, {}));
}

void WriteTestPrint(DeviceOperationContext* context) {
  DqtpOperationContext* c = Context(context);
  const std::string text = FirstValueText(c->list);
  // The parameters are the single byte that DqtpTestPrintCode picks for the text.
  c->Finish(SendMethod(c, kDqtpDeviceObject, kMethodTestPrint, {DqtpTestPrintCode(text.c_str())}));
}

// --- the table -----------------------------------------------------------------------

constexpr DeviceOperationEntry kAttributes[] = {
    {0x10001, "PRODUCT", 0}, {0x10002, "MACHINE", 0}, {0x10003, "STATUS:XKD CODE", 0},
    {0x10004, "STATUS:XKD ERRORCOUNT", 0}, {0x10005, "STATUS:POWERSTATUS", 0},
    {0x10006, "LOCATION", 0}, {0x10030, "MANAGERNAME", 0}, {0x10031, "MANAGERTELNUMBER", 0},
    {0x10032, "MANAGERCOMMENT", 0}, {0x20001, "CONFIG:DUPKEY", 0},
    {0x21001, "CASSETTE-COUNT", 0}, {0x21002, "ENVELOPE-FEEDER-EXIST", 0},
    {0x30010, "CONFIG:INTRAY1", 0}, {0x30015, "CONFIG:INTRAY2", 0},
    {0x30016, "CONFIG:INTRAY3", 0}, {0x30017, "CONFIG:INTRAY4", 0},
    {0x30020, "CONFIG:OUTTRAY1", 0}, {0x30025, "CONFIG:OUTTRAY2", 0},
    {0x30040, "STATUS:DISPLAY", 0}, {0x30070, "STATUS:XKD ERRORTABLE", 0},
    {0xE0, "DEFAULT:TRAY-PAPER-SIZE", 0}, {0xE1, "DEFAULT:CASSETTE1-PAPER-SIZE", 0},
    {0xE2, "DEFAULT:CASSETTE2-PAPER-SIZE", 0}, {0xE3, "DEFAULT:CASSETTE3-PAPER-SIZE", 0},
    {0xE4, "DEFAULT:CASSETTE4-PAPER-SIZE", 0}, {0xE5, "DEFAULT:CASSETTE5-PAPER-SIZE", 0},
    {0xE6, "DEFAULT:CASSETTE6-PAPER-SIZE", 0}, {0xF0, "DEFAULT:CASSETTE1-VOLUME", 0},
    {0xF1, "DEFAULT:CASSETTE2-VOLUME", 0}, {0xF2, "DEFAULT:CASSETTE3-VOLUME", 0},
    {0xF3, "DEFAULT:CASSETTE4-VOLUME", 0}, {0xF4, "DEFAULT:CASSETTE5-VOLUME", 0},
    {0xF5, "DEFAULT:CASSETTE6-VOLUME", 0}, {0x104, "ORIENTATION1:TRAY", 0},
    {0x105, "ORIENTATION1:CASSETTE1", 0}, {0x106, "ORIENTATION1:CASSETTE2", 0},
    {0x107, "ORIENTATION1:CASSETTE3", 0}, {0x108, "ORIENTATION1:CASSETTE4", 0},
    {0x109, "ORIENTATION1:CASSETTE5", 0}, {0x10A, "ORIENTATION1:CASSETTE6", 0},
};
constexpr DeviceOperationEntry kFontIds[] = {{0x30050, "FONT-ID", 0}};
constexpr DeviceOperationEntry kOnline[] = {{0x10040, "STATUS:ONLINE", 0}};
constexpr DeviceOperationEntry kEcho[] = {{0xD0, "ECHO", 0}};
constexpr DeviceOperationEntry kJob[] = {{0xD3, "JOB", 0}};
constexpr DeviceOperationEntry kJobNames[] = {
    {0xD4, "JOB:NAME", 0}, {0xD6, "EOJ:NAME", 0}, {0xD9, "USTATUS:JOB NAME", 0}};
constexpr DeviceOperationEntry kEndOfJob[] = {{0xD5, "EOJ", 0}};
constexpr DeviceOperationEntry kReset[] = {{0x50001, "RESET", 0}};
constexpr DeviceOperationEntry kVariables[] = {
    {0x40001, "FEEDER-SELECT", 0}, {0x40002, "TRAY", 0}, {0x40003, "CASSETTE1", 0},
    {0x40004, "CASSETTE2", 0}, {0x40005, "CASSETTE3", 0}, {0x4000A, "PREFERENCE-TRAY", 0},
    {0x4000B, "TRAY-PAPER-SIZE", 0}, {0x40010, "COPIES", 0}, {0x40011, "REFINE", 0},
    {0x40012, "TONER-SAVING", 0}, {0x40013, "TONER-DENSITY", 0},
    {0x40014, "TONER-DENSITY-Y", 0}, {0x40015, "TONER-DENSITY-M", 0},
    {0x40016, "TONER-DENSITY-C", 0}, {0x40017, "RESOLUTION", 0}, {0x4001A, "DUPKEY", 0},
    {0x4001B, "BIND-MARGIN", 0}, {0x4001C, "BIND-DIRECTION", 0}, {0x4001D, "DEFAULT-SIZE", 0},
    {0x4001E, "CASSETTE-SIZE", 0}, {0x4001F, "FEED-DIRECTION", 0}, {0x40020, "TIMEOUT", 0},
    {0x40021, "PANEL-OFF-TIME", 0}, {0x40022, "BANDING", 0}, {0x40023, "PAGE-PROTECT", 0},
    {0x40024, "MAXIMEM", 0}, {0x40025, "SYSTEM-MEMORY", 0}, {0x40027, "LOW-RESOLUTION", 0},
    {0x40028, "TONER-LOW", 0}, {0x40029, "AUTO-ERROR-SKIP", 0}, {0x4002A, "WARNING", 0},
    {0x4002B, "BUZZER", 0}, {0x4002C, "LANGUAGE", 0}, {0x4002D, "OFFSETY", 0},
    {0x4002E, "OFFSETX", 0}, {0x4002F, "FACE", 0}, {0x40030, "CONTROLLER-MODE", 0},
    {0x40031, "ZEMS-AUTO-SELECT", 0}, {0x40032, "N201-AUTO-SELECT", 0},
    {0x40033, "ESCP-AUTO-SELECT", 0}, {0x40034, "PRIOR-EMULATION", 0},
    {0x40035, "TONE-PATTERN", 0}, {0x40036, "MEDIATYPE-MPT", 0}, {0x40037, "TRAY-NAME", 0},
    {0x40038, "CASSETTE1-NAME", 0}, {0x40039, "CASSETTE2-NAME", 0},
    {0x4003A, "CASSETTE3-NAME", 0}, {0x40060, "CASSETTE4-NAME", 0},
    {0x40061, "CASSETTE5-NAME", 0}, {0x40062, "CASSETTE6-NAME", 0},
    {0x4003B, "PRINTING-AREA", 0}, {0x4003C, "QUALITY2", 0}, {0x4003E, "COLOR-MODE", 0},
    {0x4003F, "HALFTONE", 0}, {0x40041, "MEDIATYPE-DEFAULT", 0}, {0x40042, "FORM-MEMORY", 0},
    {0x40045, "REGISTRATION", 0},
};
constexpr DeviceOperationEntry kZemsVariables[] = {
    {0x40101, "ZOOM", 0}, {0x40102, "2PAGES-PRINT", 0}, {0x40103, "ORIENTATION", 0},
    {0x40104, "KANJI-CODE", 0}, {0x40105, "POINT-SIZE", 0}, {0x40106, "KANJI-TYPEFACE", 0},
    {0x40107, "ANK-TYPEFACE", 0}, {0x40108, "LINES", 0}, {0x40109, "COLUMNS", 0},
    {0x4010A, "AUTO-FF", 0}, {0x4010B, "AUTO-NL", 0}, {0x4010C, "LF-ATTRIBUTE", 0},
    {0x4010D, "CR-ATTRIBUTE", 0}, {0x4010E, "PAPER-SAVE", 0}, {0x4010F, "JOB-TIMEOUT", 0},
    {0x40110, "KANJI-GRAPHICSET", 0}, {0x40111, "TILE-RESOLUTION", 0},
    {0x40112, "STARTUP-MACRO", 0}, {0x40113, "OVERLAY1", 0}, {0x40114, "OVERLAY2", 0},
    {0x40115, "COLOR-OVERLAY", 0},
};
constexpr DeviceOperationEntry kN201Variables[] = {
    {0x40201, "PAGE-STYLE", 0}, {0x40202, "PAPER-POSITION", 0}, {0x40203, "TOP-MARGIN", 0},
    {0x40204, "ADJUST-PAPER", 0}, {0x40205, "IMG-RENDERING", 0}, {0x40206, "PAPER-SIZE", 0},
    {0x40207, "2PAGES-PRINT", 0}, {0x40208, "KANJI-TYPEFACE", 0}, {0x40209, "FONT-ID", 0},
    {0x4020A, "KANJI-POINT", 0}, {0x4020B, "GAIJI-SIZE", 0}, {0x4020C, "GRAPHIC-MODE", 0},
    {0x4020D, "PRINT-AREA", 0}, {0x4020E, "RIGHT-MARGIN", 0}, {0x4020F, "FORM-LENGTH-SW1", 0},
    {0x40210, "FORM-LENGTH-SW2", 0}, {0x40211, "FORM-LENGTH", 0}, {0x40212, "PERFORATION", 0},
    {0x40213, "REGIST-LEVEL", 0}, {0x40214, "ZERO-SLASH", 0}, {0x40215, "COUNTRY", 0},
    {0x40216, "KANJI-GRAPHICSET", 0}, {0x40217, "CR-ATTRIBUTE", 0},
    {0x40218, "PRINT-COMMAND", 0}, {0x40219, "BUFFER-FULL", 0},
};
constexpr DeviceOperationEntry kEscpVariables[] = {
    {0x40301, "PAGE-STYLE", 0}, {0x40302, "TOP-MARGIN", 0}, {0x40303, "ADJUST-PAPER", 0},
    {0x40304, "CONDENSED-PRINT", 0}, {0x40305, "IMG-RENDERING", 0}, {0x40306, "PAPER-SIZE", 0},
    {0x40307, "2PAGES-PRINT", 0}, {0x40308, "KANJI-TYPEFACE", 0}, {0x40309, "FONT-ID", 0},
    {0x4030A, "KANJI-POINT", 0}, {0x4030B, "PRINT-AREA", 0}, {0x4030C, "RIGHT-MARGIN", 0},
    {0x4030D, "CONT-FORM-LEN", 0}, {0x4030E, "CUT-FORM-LEN", 0}, {0x4030F, "PERFORATION", 0},
    {0x40310, "CODE-TABLE", 0}, {0x40311, "COUNTRY", 0}, {0x40312, "REGIST-LEVEL", 0},
    {0x40313, "AUTO-LF", 0},
};
constexpr DeviceOperationEntry kFormFeed[] = {{0x10041, "FORMFEED", 0}};
constexpr DeviceOperationEntry kTestPrint[] = {{0x10043, "TESTPRINT", 0}};
constexpr DeviceOperationEntry kMethodValues[] = {
    {0x10007, "GENERAL-PRODUCT-VERSION", 0}, {0x10008, "MISC-MEMORY-TOTAL-AVAILABLE-SIZE", 0},
    {0xDF, "black", 0}, {0xDC, "yellow", 0}, {0xDD, "magenta", 0}, {0xDE, "cyan", 0},
};
constexpr DeviceOperationEntry kTableValues[] = {
    {0x20002, "SOFTVERSION:XR-N201", 0}, {0x20003, "SOFTVERSION:ESCP", 0},
    {0x20004, "CONFIG:FLASHROM", 0}, {0x20005, "MEMORY:FLASHROM", 0},
    {0x20006, "CONFIG:MEMORY", 0}, {0x30060, "CONFIG:LANGUAGE", 0},
};
constexpr DeviceOperationEntry kAllProperties[] = {{0x101, "VARIABLES:ALL PROPERTIES", 0}};

// The count is taken from the array type, so a row's count cannot drift from its entries.
template <size_t N>
constexpr uint32_t CountOf(const DeviceOperationEntry (&)[N]) {
  return N;
}

// nullptr marks a row without a read or without a write. The RESET row reads by echo, and
// STATUS:ONLINE reads as an attribute through the map. The all-null row ends the table, since
// callers receive only a pointer to it.
const DeviceOperationRow kTable[] = {
    {kAttributes, CountOf(kAttributes), ReadAttribute, WriteAttribute},
    {kFontIds, CountOf(kFontIds), ReadFontIds, nullptr},
    {kOnline, CountOf(kOnline), ReadAttribute, WriteOnline},
    {kEcho, CountOf(kEcho), ReadEcho, WriteEcho},
    {kJob, CountOf(kJob), nullptr, WriteNothing},
    {kJobNames, CountOf(kJobNames), nullptr, WriteNothing},
    {kEndOfJob, CountOf(kEndOfJob), nullptr, WriteEndOfJob},
    {kReset, CountOf(kReset), ReadEcho, WriteReset},
    {kVariables, CountOf(kVariables), ReadVariable, WriteVariable},
    {kZemsVariables, CountOf(kZemsVariables), ReadZemsVariable, WriteZemsVariable},
    {kN201Variables, CountOf(kN201Variables), ReadN201Variable, WriteN201Variable},
    {kEscpVariables, CountOf(kEscpVariables), ReadEscpVariable, WriteEscpVariable},
    {kFormFeed, CountOf(kFormFeed), nullptr, WriteFormFeed},
    {kTestPrint, CountOf(kTestPrint), nullptr, WriteTestPrint},
    {kMethodValues, CountOf(kMethodValues), ReadMethodValue, nullptr},
    {kTableValues, CountOf(kTableValues), ReadTableValue, nullptr},
    {kAllProperties, CountOf(kAllProperties), ReadAllProperties, nullptr},
    {nullptr, 0, nullptr, nullptr},
};

}  // namespace

const DeviceOperationRow* DqtpOperationTable() { return kTable; }

// Linear search in which the first matching row wins; out is left untouched when there is no
// match.
bool FindDqtpAttribute(uint32_t property, DqtpAttributeLocation* out) {
  for (const AttributeRow& row : kAttributeMap)
    if (row.property == property) {
      *out = {row.attribute, row.object};
      return true;
    }
  return false;
}

uint8_t DqtpTestPrintCode(const char* text) {
  static const struct {
    const char* text;
    uint8_t code;
  } kPrints[] = {
      {"COMMON:TEST PRINT", 0},   {"COMMON:STATUS PRINT", 1}, {"COMMON:FONT LISTS", 2},
      {"ZEMS:STATUS-PRINT", 16},  {"ZEMS:OVERLAY-PRINT", 17}, {"ZEMS:OVERLAY-LISTS", 18},
      {"ZEMS:FONT-LISTS", 19},    {"ZEMS:MACRO-LISTS", 20},   {"ZEMS:COLOR-SAMPLE", 21},
      {"ZEMS:FORM-LISTS", 22},    {"N201:STATUS-PRINT", 32},  {"N201:OVERLAY-PRINT", 33},
      {"ESCP:STATUS-PRINT", 48},  {"ESCP:OVERLAY-PRINT", 49},
  };
  // Matching is exact and case-sensitive.
  for (const auto& p : kPrints)
    if (std::strcmp(text, p.text) == 0) return p.code;
  // Unknown text sends its first byte as the code, e.g. "A" sends 65.
  return static_cast<uint8_t>(text[0]);
}

}  // namespace zp
