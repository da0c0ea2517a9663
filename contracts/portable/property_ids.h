// Property ids: the 32-bit ids that address every printer value the agent reads or writes
// and that travel in property lists. One id space serves every device kind; this header is
// the single place the ids are defined.
//
// Ranges: below 0x10000 job-language items without a variable of their own; 0x1xxxx
// identity, status and commands; 0x2xxxx options, sizes and counts; 0x3xxxx lists and texts;
// 0x4xxxx job-language variables (0x400xx common, 0x401xx ZEMS, 0x402xx N201, 0x403xx ESCP);
// 0x5xxxx device commands.
#pragma once

#include <cstdint>

#include "contracts/portable/property_list.h"  // value types

namespace zp {

namespace prop {

// Job-language status-notification settings DEVICE, JOB, PAGE, TIMED, CALIBRATION,
// INTRAYSIZE, INTRAYVOL (command builder only; texts).
inline constexpr uint32_t kNotifyDevice = 200;
inline constexpr uint32_t kNotifyJob = 201;
inline constexpr uint32_t kNotifyPage = 202;
inline constexpr uint32_t kNotifyTimed = 203;
inline constexpr uint32_t kNotifyCalibration = 204;
inline constexpr uint32_t kNotifyInTraySize = 205;
inline constexpr uint32_t kNotifyInTrayVolume = 206;
inline constexpr uint32_t kNotifyAllOff = 207;      // command builder only
inline constexpr uint32_t kEcho = 208;              // text after the echo command
inline constexpr uint32_t kReset = 209;             // command builder only
inline constexpr uint32_t kInitialize = 210;        // command builder only
inline constexpr uint32_t kJob = 211;               // start-of-job command
inline constexpr uint32_t kJobName = 212;           // start of job with a name
inline constexpr uint32_t kEndOfJob = 213;          // end-of-job command
inline constexpr uint32_t kEndOfJobName = 214;      // end of job with a name
inline constexpr uint32_t kJobStarted = 215;        // text: the job's name, "" when none
inline constexpr uint32_t kJobEnded = 216;          // text: the job's name, "" when none
inline constexpr uint32_t kJobNameLine = 217;       // a job name line on its own
inline constexpr uint32_t kJobPages = 218;          // pages printed by the job (text)
inline constexpr uint32_t kPageCount = 219;         // page-count notification (text)
inline constexpr uint32_t kTonerYellow = 220;       // toner level data (texts)
inline constexpr uint32_t kTonerMagenta = 221;
inline constexpr uint32_t kTonerCyan = 222;
inline constexpr uint32_t kTonerBlack = 223;
inline constexpr uint32_t kTrayPaperSize = 224;       // paper-size code, manual tray
inline constexpr uint32_t kCassette1PaperSize = 225;  // 225..230: cassettes 1..6
inline constexpr uint32_t kCassette3PaperSize = 227;  // 225..227 also upper, middle, lower
inline constexpr uint32_t kCassette6PaperSize = 230;
inline constexpr uint32_t kEnvelopePaperSize = 231;
inline constexpr uint32_t kCassette1Volume = 240;     // 240..245: cassettes 1..6; to 250
                                                      // the trays' and bins' volumes
inline constexpr uint32_t kCassette6Volume = 245;
inline constexpr uint32_t kOutTray1Volume = 246;
inline constexpr uint32_t kOutTray2Volume = 247;
inline constexpr uint32_t kBin1Volume = 248;
inline constexpr uint32_t kBin2Volume = 249;
inline constexpr uint32_t kBin3Volume = 250;
inline constexpr uint32_t kVariablesBlock = 257;      // "START" / "END"
inline constexpr uint32_t kTrayRotation = 260;        // 3 when fed rotated
inline constexpr uint32_t kCassette1Rotation = 261;   // 261..266: cassettes 1..6
inline constexpr uint32_t kCassette6Rotation = 266;
inline constexpr uint32_t kCalibrationInquiry = 267;  // command builder only
inline constexpr uint32_t kConfigMemoryBytes = 268;
inline constexpr uint32_t kTotalMemoryBytes = 269;

inline constexpr uint32_t kProduct = 0x10001;
inline constexpr uint32_t kMachine = 0x10002;
inline constexpr uint32_t kStatusCode = 0x10003;
inline constexpr uint32_t kErrorCount = 0x10004;
inline constexpr uint32_t kPowerStatus = 0x10005;
inline constexpr uint32_t kLocation = 0x10006;
inline constexpr uint32_t kProductVersion = 0x10007;
inline constexpr uint32_t kMemoryTotalKb = 0x10008;
inline constexpr uint32_t kManagerName = 0x10030;
inline constexpr uint32_t kManagerTelNumber = 0x10031;
inline constexpr uint32_t kManagerComment = 0x10032;
inline constexpr uint32_t kOnlineState = 0x10040;     // 3 online, 4 offline, 5 unknown
inline constexpr uint32_t kFormFeed = 0x10041;
inline constexpr uint32_t kTestPrint = 0x10043;

inline constexpr uint32_t kDuplexUnit = 0x20001;      // 1 installed, 2 not
inline constexpr uint32_t kEmulationN201 = 0x20002;   // 1 present, 2 absent
inline constexpr uint32_t kEmulationEscp = 0x20003;   // 1 present, 2 absent
inline constexpr uint32_t kConfigFlashRomKb = 0x20004;
inline constexpr uint32_t kMemoryFlashRomKb = 0x20005;
inline constexpr uint32_t kConfigMemoryKb = 0x20006;
inline constexpr uint32_t kClientId200A1 = 0x200A1;   // asked for by the client API; never produced
inline constexpr uint32_t kSecondStatusCode = 0x200A2;  // asked for by the client API; never produced
inline constexpr uint32_t kCassetteCount = 0x21001;
inline constexpr uint32_t kEnvelopeFeederExists = 0x21002;
inline constexpr uint32_t kStapler = 0x21003;         // 1 bin and stapler reported, 2 otherwise

inline constexpr uint32_t kInTrays1 = 0x30010;
inline constexpr uint32_t kInTrays2 = 0x30015;
inline constexpr uint32_t kInTrays3 = 0x30016;
inline constexpr uint32_t kInTrays4 = 0x30017;
inline constexpr uint32_t kOutTrays1 = 0x30020;
inline constexpr uint32_t kOutTrays2 = 0x30025;
inline constexpr uint32_t kOutTrays3 = 0x30030;
inline constexpr uint32_t kOutTrays4 = 0x30035;
inline constexpr uint32_t kPanelDisplay = 0x30040;
inline constexpr uint32_t kFontIds = 0x30050;
inline constexpr uint32_t kLanguages = 0x30060;
inline constexpr uint32_t kStatusCodeText = 0x30070;

inline constexpr uint32_t kCassette4Name = 0x40060;   // agent tables only
inline constexpr uint32_t kCassette5Name = 0x40061;
inline constexpr uint32_t kCassette6Name = 0x40062;

// Job-language variables the converter treats apart from the others.
inline constexpr uint32_t kTrayPaperSizeName = 0x4000B;   // TRAY-PAPER-SIZE (paper name)
inline constexpr uint32_t kEnvTraySizeName = 0x4000C;     // ENVTRAY-SIZE (paper name)
inline constexpr uint32_t kCassette1SizeName = 0x4000D;   // CASSETTE1-SIZE as text (model 521)
inline constexpr uint32_t kDupKey = 0x4001A;              // DUPKEY
inline constexpr uint32_t kDefaultSize = 0x4001D;         // DEFAULT-SIZE
inline constexpr uint32_t kFeedDirection = 0x4001F;       // FEED-DIRECTION
inline constexpr uint32_t kTrayName = 0x40037;            // TRAY-NAME; 0x40038..0x4003A
inline constexpr uint32_t kCassette3Name = 0x4003A;       // CASSETTE1..3-NAME
inline constexpr uint32_t kN201LineFix = 0x4021A;         // LPARM:N201 LINE-FIX
inline constexpr uint32_t kEscpLineFix = 0x40314;         // LPARM:ESCP LINE-FIX
inline constexpr uint32_t kDefaultPaperSize = 0x40046;  // job-language variable DEFAULT-PAPER-SIZE

inline constexpr uint32_t kDeviceReset = 0x50001;     // replies 0; commands 4 reboot, 5 reset, 6 init

// Id ranges.
inline constexpr bool IsJobLanguageVariable(uint32_t id) { return (id & 0xF0000u) == 0x40000u; }
inline constexpr bool IsCassettePaperSize(uint32_t id) {
  return id >= kCassette1PaperSize && id <= kCassette6PaperSize;
}
// The volumes of the cassettes, output trays and bins.
inline constexpr bool IsTrayVolume(uint32_t id) {
  return id >= kCassette1Volume && id <= kBin3Volume;
}

}  // namespace prop

// The name the agent's device tables give an id, with its value type. Ids with no name
// are not listed.
struct PropertyIdName {
  uint32_t id;
  const char* name;
  uint16_t type;  // PropertyValueType, 0 where the id carries no value
};
extern const PropertyIdName kPropertyIdNames[];
extern const unsigned kPropertyIdNameCount;

// Name of a property id (nullptr when the id has none).
const char* PropertyIdNameOf(uint32_t id);

}  // namespace zp
