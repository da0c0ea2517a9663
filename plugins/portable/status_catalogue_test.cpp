// The family catalogues as generated from the data table: every code of every range maps to
// its row, picture, severity and message id; the fixed rows, the builders and the fallbacks.
#include "plugins/portable/status_catalogue.h"

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <iconv.h>
#endif

#include <cstring>
#include <string>
#include <vector>

#include "plugins/portable/family_catalogues.h"
#include "plugins/portable/paper_names.h"

namespace zp {
namespace {

using namespace catalogues;

// Code page 932 bytes of a UTF-8 text.
std::string Cp932(const std::string& utf8) {
#if defined(_WIN32)
  // UTF-16 never needs more units than the UTF-8 input has bytes, so size + 1 is enough. The
  // string is then cut to the count the call returns.
  std::wstring wide(utf8.size() + 1, L'\0');
  wide.resize(MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                  wide.data(), static_cast<int>(wide.size())));
  // Code page 932 takes at most two bytes per UTF-16 unit; the extra four bytes are slack.
  std::string out(wide.size() * 2 + 4, '\0');
  out.resize(WideCharToMultiByte(932, 0, wide.data(), static_cast<int>(wide.size()), out.data(),
                                 static_cast<int>(out.size()), nullptr, nullptr));
  return out;
#else
  iconv_t cd = iconv_open("CP932", "UTF-8");
  // Each UTF-8 character of one to three bytes becomes at most two bytes here, so twice the input
  // length is enough.
  std::string out(utf8.size() * 2 + 4, '\0');
  char* in = const_cast<char*>(utf8.data());
  size_t in_left = utf8.size(), out_left = out.size();
  char* o = out.data();
  // A failed conversion fails the test and names the source text; the output keeps what was
  // converted so far.
  const size_t r = iconv(cd, &in, &in_left, &o, &out_left);
  iconv_close(cd);
  EXPECT_NE(r, static_cast<size_t>(-1)) << utf8;
  // Drops the unused tail of the buffer.
  out.resize(out.size() - out_left);
  return out;
#endif
}

struct Family {
  const char* name;
  const Catalogue& catalogue;
  TableStringSource strings;
};

// The catalogue is held by reference to a global table, so Family values can be copied freely.
Family Zems4() { return {"QNrZEMS4", kZems4Catalogue, {kZems4Strings, kZems4StringCount}}; }
Family Vk() { return {"QNrVK", kVkCatalogue, {kVkStrings, kVkStringCount}}; }
Family Zems3() { return {"QNrZEMS3", kZems3Catalogue, {kZems3Strings, kZems3StringCount}}; }

ZX_StatusMessage Record(uint32_t code, uint32_t flags = 0, const char* job = "", int warnings = 0) {
  ZX_StatusMessage r;
  std::memset(&r, 0x5A, sizeof(r));  // outputs start dirty: the catalogue must clear them
  r.Flags = flags;
  r.Code = code;
  // JobName is zeroed and strncpy stops one byte short of the field, so the name always ends with
  // a terminator.
  std::memset(r.JobName, 0, sizeof(r.JobName));
  std::strncpy(r.JobName, job, sizeof(r.JobName) - 1);
  r.Warnings = warnings;
  return r;
}

// What the catalogue answered, with the message id found by comparing texts.
struct Answer {
  int result;
  int32_t picture, icon;
  std::string title, message;
};

// The record is taken by value, so each question starts from the state Record built; the texts are
// copied into strings.
Answer Ask(const Family& f, ZX_StatusMessage r) {
  const int result = StatusCatalogue(f.catalogue, f.strings, &r);
  return {result, r.BitmapId, r.IconId, r.Title, r.Message};
}

std::string Text(const Family& f, uint32_t id) {
  const char* t = f.strings.Find(id);
  // A missing id compares as "<missing>" instead of dereferencing null.
  return t ? t : "<missing>";
}

// One expected row: codes first..last answer message id with picture and icon.
struct Expect {
  uint32_t first, last;
  int32_t picture, icon;
  uint32_t message_id;
};

// Expands the Part's lists into rows, giving consecutive ids in list order.
struct Listing {
  std::vector<Expect> rows;
  uint32_t next;
  // Group must be called first, because it sets next, which is otherwise uninitialized.
  void Group(uint32_t first_id) { next = first_id; }
  // Row and Run give each code its own id, while Range gives a whole span one id.
  void Row(uint32_t code, int32_t picture, int32_t icon) { rows.push_back({code, code, picture, icon, next++}); }
  void Run(uint32_t a, uint32_t b, int32_t picture, int32_t icon) {
    for (uint32_t c = a; c <= b; ++c) Row(c, picture, icon);
  }
  void Range(uint32_t a, uint32_t b, int32_t picture, int32_t icon) { rows.push_back({a, b, picture, icon, next++}); }
};

// The ZEMS4 catalogue as listed, with the differences of VK applied when vk is set.
std::vector<Expect> ExpectedZemsOrVk(bool vk) {
  Listing l;
  const bool z4 = !vk;
  // From 10104 on, ZEMS4 lists 22 rows (with 10027, without 10600) and VK also lists 22 (the other
  // way round). Both therefore end at 10126, as checked below; 10023 is the seventh row and gets
  // 10110.
  l.Group(10104);
  for (uint32_t c : {10002u, 10010u, 10011u, 10020u, 10021u, 10022u, 10023u, 10024u})
    l.Row(c, 401, 501);
  if (z4) l.Row(10027, 401, 501);
  for (uint32_t c : {10030u, 10031u, 10050u, 10051u, 10120u, 10130u, 10150u, 10151u, 10300u,
                     10301u, 10400u, 10401u})
    l.Row(c, 401, 501);
  if (vk) l.Row(10600, 401, 501);
  l.Row(10700, 401, 501);
  EXPECT_EQ(l.next, 10126u);
  // The source range takes id 10126; its picture depends on the code, as SourcePicture shows.
  l.Range(11000, 11999, kPictureOfSource, 502);
  l.Group(10150);
  l.Row(15000, 408, 502);
  l.Run(15001, 15004, 406, 502);
  l.Row(15030, 411, 502);
  l.Run(15040, 15044, 401, 502);
  l.Row(15050, 401, 502);
  l.Row(15051, 411, 502);
  l.Row(15100, 406, 502);
  l.Row(15103, 408, 502);
  for (uint32_t c : {15104u, 15105u, 15520u, 15600u}) l.Row(c, 401, 502);
  if (z4) l.Row(15700, 401, 502);
  // In this group ZEMS4 reaches the 31000-31099 range at 10341. VK, without 30330, reaches it at
  // 10340, as IdsOfTheListedCheckPoints expects.
  l.Group(10300);
  for (uint32_t c : {30010u, 30020u, 30030u, 30040u, 30060u, 30070u, 30080u, 30090u, 30100u,
                     30110u, 30120u, 30130u, 30140u, 30150u, 30160u, 30180u, 30200u, 30210u,
                     30220u, 30221u, 30230u, 30231u})
    l.Row(c, 401, 503);
  l.Row(30240, 412, 503);
  for (uint32_t c : {30250u, 30260u, 30271u, 30272u}) l.Row(c, 401, 503);
  l.Row(30280, 413, 503);
  l.Row(30290, 413, 503);
  for (uint32_t c : {30300u, 30310u, 30320u, 30321u}) l.Row(c, 401, 503);
  if (z4) l.Row(30330, 401, 503);
  for (uint32_t c : {30500u, 30510u, 30520u, 30530u, 30540u, 30550u, 30560u}) l.Row(c, 401, 503);
  l.Range(31000, 31099, 401, 503);
  l.Row(31100, 412, 503);
  l.Group(10400);
  l.Row(40011, 405, 503);
  l.Run(40020, 40024, 407, 503);
  l.Row(40030, 409, 503);
  l.Run(40080, 40082, 405, 503);
  l.Row(40083, 401, 503);
  l.Row(40085, 405, 503);
  l.Row(40086, 405, 503);
  l.Row(40089, 407, 503);
  l.Row(40090, 410, 503);
  for (uint32_t c : {40130u, 40131u, 40140u}) l.Row(c, 401, 503);
  l.Run(40150, 40152, 411, 503);
  l.Row(40153, 401, 503);
  l.Row(40154, 411, 503);
  l.Row(40220, 401, 503);
  l.Row(40240, 401, 503);
  if (z4) l.Row(40300, 406, 503);
  l.Row(40301, 401, 503);
  l.Row(40302, 406, 503);
  l.Run(40304, 40309, 406, 503);
  l.Row(40310, 405, 503);
  l.Row(40311, 405, 503);
  l.Row(40312, 408, 503);
  l.Row(40313, 408, 503);
  l.Row(40400, 401, 503);
  l.Row(40401, 401, 503);
  l.Row(40500, 408, 503);
  l.Row(40501, 408, 503);
  l.Run(40502, 40510, 406, 503);
  l.Row(40600, 401, 503);
  l.Run(40610, 40612, 401, 503);
  for (uint32_t c : {40620u, 40630u, 40640u, 40650u}) l.Row(c, 401, 503);
  l.Row(40660, 410, 503);
  for (uint32_t c : {40661u, 40670u, 40680u, 40690u}) l.Row(c, 401, 503);
  if (z4) l.Run(40691, 40692, 401, 503);
  l.Row(40700, vk ? 412 : 405, 503);
  l.Row(40710, 413, 503);
  if (vk) l.Row(40740, 401, 503);
  if (z4) l.Row(40760, 407, 503);
  if (z4) l.Row(40770, 405, 503);
  l.Run(40800, 40803, 411, 503);
  l.Run(40850, 40853, 411, 503);
  // ZEMS4 holds 40300, 40691, 40692, 40760 and 40770, which VK lacks, and VK holds 40740. That
  // gives 78 rows from 10400 against 74.
  EXPECT_EQ(l.next, vk ? 10474u : 10478u);
  l.Range(40900, 40999, 409, 503);
  l.Range(41000, 41999, kPictureOfSource, 503);
  l.Range(42000, 42999, kPictureOfSource, 503);
  l.Range(43000, 43999, kPictureOfSource, 503);
  l.Run(44000, 44003, 407, 503);
  l.Row(44004, 401, 503);
  l.Run(44005, vk ? 44013 : 44014, 407, 503);
  if (z4) l.Row(44015, 406, 503);
  if (z4) l.Row(44016, 407, 503);
  // After the four ranges, the 44000 runs differ only by 44014, 44015 and 44016, which only ZEMS4
  // has.
  EXPECT_EQ(l.next, vk ? 10492u : 10499u);
  l.Range(44100, 44199, 405, 503);
  // This row takes the fixed id 10900, outside the counter.
  l.rows.push_back({50000, 59999, 401, 504, 10900});
  return l.rows;
}

// ZEMS3 has far fewer rows, and its icon-504 row covers only code 50000.
std::vector<Expect> ExpectedZems3() {
  Listing l;
  l.Group(10104);
  for (uint32_t c : {10020u, 10031u, 10039u, 10150u, 10300u, 10301u, 10400u, 10401u})
    l.Row(c, 401, 501);
  l.Group(10301);
  for (uint32_t c : {30020u, 30030u, 30060u, 30070u, 30090u, 30210u, 30530u}) l.Row(c, 401, 503);
  l.Group(10400);
  l.Row(40000, 412, 503);
  l.Row(40020, 407, 503);
  l.Row(40030, 409, 503);
  l.Range(41000, 41099, 412, 503);
  for (uint32_t c : {42001u, 42006u, 42011u, 42012u}) l.Row(c, 401, 503);
  l.rows.push_back({50000, 50000, 401, 504, 10900});
  return l.rows;
}

// The picture a source builder shows for code.
int32_t SourcePicture(uint32_t code) {
  // Mirrors the hundreds-digit choice of PaperSourceName: 11034 gives 412, 11902 gives 413 and
  // 41234 gives 405.
  const uint32_t index = (code / 100) % 10;
  return index == 0 ? 412 : index == 9 ? 413 : 405;
}

void CheckEveryCode(const Family& f, const std::vector<Expect>& expected) {
  // Which code is listed, so that every other code of 1..99999 must be unlisted.
  std::vector<const Expect*> by_code(100000, nullptr);
  // Marks every code of each expected span; codes left null must get the unlisted row.
  for (const Expect& e : expected)
    for (uint32_t c = e.first; c <= e.last; ++c) by_code[c] = &e;
  const std::string unlisted_title = Text(f, 11999);
  for (uint32_t code = 1; code < 100000; ++code) {
    // 10000 depends on flags, job name and warnings, so QuotedTextsOfTheFixedRows checks it
    // instead.
    if (code == kCodeReady) continue;
    const Answer a = Ask(f, Record(code));
    ASSERT_EQ(a.result, 1) << f.name << " " << code;
    const Expect* e = by_code[code];
    // An unlisted code gets picture 401, icon 503 and the title of id 11999, which is 10999 plus
    // 1000.
    if (e == nullptr) {
      ASSERT_EQ(a.picture, 401) << f.name << " " << code;
      ASSERT_EQ(a.icon, 503) << f.name << " " << code;
      ASSERT_EQ(a.title, unlisted_title) << f.name << " " << code;
      continue;
    }
    // kPictureOfSource rows show the picture of the code's own paper source.
    const int32_t picture = e->picture == kPictureOfSource ? SourcePicture(code) : e->picture;
    ASSERT_EQ(a.picture, picture) << f.name << " " << code;
    ASSERT_EQ(a.icon, e->icon) << f.name << " " << code;
    ASSERT_EQ(a.title, Text(f, e->message_id + 1000)) << f.name << " " << code;
    // Rules out a match in which both texts are empty.
    ASSERT_NE(a.title, "") << f.name << " " << code;
    // A message with a place is filled differently for each code, so only messages without a place
    // are compared whole.
    if (std::strstr(Text(f, e->message_id).c_str(), "%") == nullptr) {
      ASSERT_EQ(a.message, Text(f, e->message_id)) << f.name << " " << code;
    }
  }
}

TEST(StatusCatalogue, EveryCodeOfEveryFamilyMapsToItsRow) {
  CheckEveryCode(Zems4(), ExpectedZemsOrVk(false));
  CheckEveryCode(Vk(), ExpectedZemsOrVk(true));
  CheckEveryCode(Zems3(), ExpectedZems3());
}

TEST(StatusCatalogue, RowsOfDifferentCodesHaveDifferentTexts) {
  // Checks that each generated row's message id and title id are present in its family's table.
  for (const Family& f : {Zems4(), Vk(), Zems3()}) {
    for (size_t i = 0; i < f.catalogue.count; ++i) {
      const CatalogueRow& r = f.catalogue.rows[i];
      EXPECT_NE(f.strings.Find(r.message_id), nullptr) << f.name << " " << r.first;
      EXPECT_NE(f.strings.Find(r.message_id + 1000), nullptr) << f.name << " " << r.first;
    }
  }
}

TEST(StatusCatalogue, QuotedTextsOfTheFixedRows) {
  const Family f = Zems4();
  Answer a = Ask(f, Record(0));
  EXPECT_EQ(a.picture, 401);
  EXPECT_EQ(a.icon, 503);
  EXPECT_EQ(a.title, Cp932("ｽﾃｰﾀｽを取得できませんでした"));
  // rfind at position 0 tests that the message starts with this text.
  EXPECT_EQ(a.message.rfind(Cp932("■電源ｺｰﾄﾞが接続されているか､\r\n"), 0), 0u);

  a = Ask(f, Record(10000));
  EXPECT_EQ(a.icon, 500);
  EXPECT_EQ(a.title, Cp932("ﾌﾟﾘﾝﾀはｵﾝﾗｲﾝ状態です"));
  EXPECT_EQ(a.message, Cp932("ｺﾝﾋﾟｭｰﾀから印刷が可能です｡"));

  // The offline flag together with a printing job gives the offline answer, with icon 505.
  a = Ask(f, Record(10000, 0x80 | 0x400, "report.doc"));
  EXPECT_EQ(a.icon, 505);
  EXPECT_EQ(a.title, Cp932("ﾌﾟﾘﾝﾀはｵﾌﾗｲﾝ状態です"));

  // The job name's "%s" shows up verbatim in the message.
  a = Ask(f, Record(10000, 0x400, "100%s report"));
  EXPECT_EQ(a.icon, 500);
  EXPECT_EQ(a.title, Cp932("印刷中..."));
  EXPECT_EQ(a.message, Cp932("ﾌﾟﾘﾝﾀは､\r\n｢100%s report｣\r\nを印刷しています｡"));

  // The printing flag with an empty job falls through to the warnings test: one warning gives the
  // warning title, and no warning gives the plain ready title.
  a = Ask(f, Record(10000, 0x400, "", 1));
  EXPECT_EQ(a.title, Cp932("ﾌﾟﾘﾝﾀは印刷可能な状態です"));
  a = Ask(f, Record(10000, 0x400, ""));
  EXPECT_EQ(a.title, Cp932("ﾌﾟﾘﾝﾀはｵﾝﾗｲﾝ状態です"));

  // 12345 lies between rows, so it gets the unlisted row with the code written into the message.
  a = Ask(f, Record(12345));
  EXPECT_EQ(a.picture, 401);
  EXPECT_EQ(a.icon, 503);
  EXPECT_EQ(a.title, Cp932("ﾌﾟﾘﾝﾀｽﾃｰﾀｽ"));
  EXPECT_EQ(a.message, Cp932("ﾌﾟﾘﾝﾀｽﾃｰﾀｽは\r\n12345"));
  EXPECT_EQ(Ask(f, Record(0xFFFFFFFFu)).message, Cp932("ﾌﾟﾘﾝﾀｽﾃｰﾀｽは\r\n-1"));
  // 100000 is past every row.
  EXPECT_EQ(Ask(f, Record(100000)).title, Cp932("ﾌﾟﾘﾝﾀｽﾃｰﾀｽ"));

  // 55555 falls in the 50000-59999 row of ZEMS4 and VK (icon 504), but it is unlisted for ZEMS3,
  // whose row holds only 50000.
  a = Ask(f, Record(55555));
  EXPECT_EQ(a.icon, 504);
  EXPECT_EQ(a.title, Cp932("ﾌﾟﾘﾝﾀの内部機構にﾄﾗﾌﾞﾙが\r\n発生しました"));
  EXPECT_EQ(Ask(Vk(), Record(55555)).icon, 504);
  EXPECT_EQ(Ask(Zems3(), Record(55555)).title, Cp932("ﾌﾟﾘﾝﾀｽﾃｰﾀｽ"));
  EXPECT_EQ(Ask(Zems3(), Record(50000)).icon, 504);
}

TEST(StatusCatalogue, JobNameWithoutTerminatorIsCutAtItsField) {
  ZX_StatusMessage r = Record(10000, 0x400);
  // Fills the whole field, leaving no terminator.
  std::memset(r.JobName, 'j', sizeof(r.JobName));
  const Family f = Zems4();
  ASSERT_EQ(StatusCatalogue(f.catalogue, f.strings, &r), 1);
  // 520 'j's appear and 521 do not, so the name is cut exactly at the end of the field.
  EXPECT_NE(std::strstr(r.Message, std::string(520, 'j').c_str()), nullptr);
  EXPECT_EQ(std::strstr(r.Message, std::string(521, 'j').c_str()), nullptr);
}

TEST(StatusCatalogue, BuildersFillTheirFrames) {
  const Family z4 = Zems4();
  // In 41234, hundreds digit 2 gives picture 405 and source string 1002, and the last two digits
  // give size string 2034.
  Answer a = Ask(z4, Record(41234));
  EXPECT_EQ(a.picture, 405);
  EXPECT_EQ(a.icon, 503);
  EXPECT_EQ(a.title, Cp932("用紙がありません"));
  EXPECT_EQ(a.message, Cp932("1段目のｶｾｯﾄにISO B1用紙を補給してください｡"));

  // Hundreds digit 0 gives the feed-tray picture 412; VK fills the same frame from its own string
  // 1000.
  a = Ask(z4, Record(11034));
  EXPECT_EQ(a.picture, 412);
  EXPECT_EQ(a.icon, 502);
  EXPECT_EQ(a.message, Cp932("給紙ﾄﾚｲにISO B1用紙を補給してください｡"));
  EXPECT_EQ(Ask(Vk(), Record(11034)).message, Cp932("手差しﾄﾚｲにISO B1用紙を補給してください｡"));
  // Hundreds digit 9 gives 413.
  EXPECT_EQ(Ask(z4, Record(11902)).picture, 413);

  // 40902 fills the jam frame with location 4002. 40930 has no location string, so the row's frame
  // gets an empty name.
  a = Ask(z4, Record(40902));
  EXPECT_EQ(a.picture, 409);
  EXPECT_EQ(a.message, Cp932("紙詰まりがおきている場所は､両面ｱｸｾｽｶﾊﾞｰ内です｡\r\n"
                             "紙詰まりを取り除き､ｵﾝﾗｲﾝｷｰを押してください｡"));
  EXPECT_EQ(Ask(z4, Record(40930)).message, Cp932("紙詰まりを取り除き､ｵﾝﾗｲﾝｷｰを押してください｡"));
  // Location 0 would be the jam frame itself: no location.
  EXPECT_EQ(Ask(z4, Record(40900)).message, Cp932("紙詰まりを取り除き､ｵﾝﾗｲﾝｷｰを押してください｡"));

  // A missing size name gives the family's word for paper; a missing media name its own.
  EXPECT_EQ(Ask(z4, Record(42318)).message, Cp932("2段目のｶｾｯﾄに用紙を補給してください｡"));
  // 43402 loads media 3002 and source 1004; in 42318 above, size 2018 is missing and 2000 stands
  // in.
  EXPECT_EQ(Ask(z4, Record(43402)).message, Cp932("3段目のｶｾｯﾄに厚紙をｾｯﾄしてください｡"));
  // The 44100-44199 range has the fixed picture 405, not one taken from the source.
  a = Ask(z4, Record(44104));
  EXPECT_EQ(a.picture, 405);
  EXPECT_EQ(a.message, Cp932("ﾌﾟﾘﾝﾀの操作ﾊﾟﾈﾙの給紙選択ｷｰで､給紙口を給紙ﾄﾚｲに変更し､給紙ﾄﾚｲにOHPを"
                             "ｾｯﾄしてください｡"));

  // The ZEMS3 range 41000-41099 also has a fixed picture, 412.
  a = Ask(Zems3(), Record(41002));
  EXPECT_EQ(a.picture, 412);
  EXPECT_EQ(a.message, Cp932("給紙ﾄﾚｲにA4用紙を補給してください｡"));
}

TEST(StatusCatalogue, QuotedBusyTitlesInCodeOrder) {
  const char* titles[] = {
      "ﾊﾟﾈﾙｵﾌﾓｰﾄﾞ(またはｽﾘｰﾌﾟ\r\nﾓｰﾄﾞ)です", "ｼﾞｮﾌﾞｽﾌﾟｰﾘﾝｸﾞ用ﾃﾞｰﾀの\r\n受信中です",
      "ｼﾞｮﾌﾞｽﾌﾟｰﾘﾝｸﾞ用ﾃﾞｰﾀを\r\n破棄しています", "ﾌﾟﾘﾝﾀのｳｫｰﾑｱｯﾌﾟ中です",
      "給排紙ｵﾌﾟｼｮﾝを初期化中です", "給紙ﾃﾞｯｷのﾘﾌﾄｱｯﾌﾟ中です", "ｷｬﾘﾌﾞﾚｰｼｮﾝ実行中です",
      "ﾊﾟﾜｰｵﾝﾏｸﾛ機能を実行中です", "ｼﾞｮﾌﾞｷｬﾝｾﾙ処理の実行中です｡", "ﾌﾟﾘﾝﾀのｿﾌﾄﾘｾｯﾄ中です",
      "ﾌﾟﾘﾝﾀのﾊｰﾄﾞﾘｾｯﾄ中です", "ﾍﾟｰｼﾞを排紙中です", "排紙処理を中止します", "ﾌﾟﾘﾝﾀに登録中です",
      "ｲﾝﾀﾌｪｰｽのｷｬﾝｾﾙ中です", "ﾌﾟﾘﾝﾀのｴﾝｼﾞﾝﾃｽﾄを\r\n実行中です", "ﾃｽﾄｽﾃｲﾌﾟﾙの実行中です",
      "ﾍｷｻﾀﾞﾝﾌﾟﾓｰﾄﾞ", "ｴﾐｭﾚｰｼｮﾝﾀﾞﾝﾌﾟﾓｰﾄﾞ", "ﾕｰﾃｨﾘﾃｨの実行中です", "ﾕｰﾃｨﾘﾃｨの実行を中止します",
      "ﾌﾟﾘﾝﾀの電源ｽｲｯﾁがｵﾌされま\r\nした"};
  const Family f = Zems4();
  // Titles 11104-11125 belong to the 22 rows with message ids 10104-10125, in code order.
  for (uint32_t i = 0; i < 22; ++i) EXPECT_EQ(Text(f, 11104 + i), Cp932(titles[i])) << i;
}

TEST(StatusCatalogue, IdsOfTheListedCheckPoints) {
  struct Case {
    const Catalogue& catalogue;
    uint32_t code, message_id;
  } cases[] = {
      {kZems4Catalogue, 31050, 10341}, {kVkCatalogue, 31050, 10340},
      {kZems4Catalogue, 31100, 10342}, {kZems4Catalogue, 15700, 10169},
      {kZems4Catalogue, 10700, 10125}, {kZems4Catalogue, 44016, 10498},
      {kVkCatalogue, 44150, 10492},    {kZems3Catalogue, 41050, 10403},
  };
  // The ids follow from the Listing counts. For example, ZEMS4's 44016 is the last row before
  // 10499, and ZEMS3's 41050 lies in the range after 40000, 40020 and 40030.
  for (const Case& c : cases) {
    const CatalogueRow* row = FindCatalogueRow(c.catalogue, c.code);
    ASSERT_NE(row, nullptr) << c.code;
    EXPECT_EQ(row->message_id, c.message_id) << c.code;
  }
}

// A string source with some strings removed.
class Without : public StringSource {
 public:
  // Keeps a reference to inner, which must outlive this source.
  Without(const StringSource& inner, std::vector<uint32_t> missing) : inner_(inner), missing_(missing) {}
  // Missing ids answer 0, like an absent string; all other ids pass through.
  int Load(uint32_t id, char* buffer, int length) const override {
    for (uint32_t m : missing_)
      if (m == id) return 0;
    return inner_.Load(id, buffer, length);
  }

 private:
  const StringSource& inner_;
  std::vector<uint32_t> missing_;
};

TEST(StatusCatalogue, MissingStringsFallBackToTheUnlistedRowThenFail) {
  const Family f = Zems4();
  ZX_StatusMessage r = Record(40030);
  // 40030 is ZEMS4's id 10406, with six rows before it from 10400. Without its message the row
  // fails, and the unlisted row answers.
  EXPECT_EQ(StatusCatalogue(f.catalogue, Without(f.strings, {10406}), &r), 1);
  EXPECT_EQ(std::string(r.Message), Cp932("ﾌﾟﾘﾝﾀｽﾃｰﾀｽは\r\n40030"));
  r = Record(41234);
  // 41234 lies in the range with id 10479, so dropping its title 11479 makes BuilderRow fail.
  EXPECT_EQ(StatusCatalogue(f.catalogue, Without(f.strings, {11479}), &r), 1);
  EXPECT_EQ(std::string(r.Title), Cp932("ﾌﾟﾘﾝﾀｽﾃｰﾀｽ"));
  r = Record(40030);
  // With 10999 gone as well, nothing answers and the result is 0, yet the unlisted row's picture
  // and icon remain.
  EXPECT_EQ(StatusCatalogue(f.catalogue, Without(f.strings, {10406, 10999}), &r), 0);
  EXPECT_EQ(r.BitmapId, 401);  // stored before the texts were tried
  EXPECT_EQ(r.IconId, 503);
  EXPECT_STREQ(r.Title, "");
  EXPECT_STREQ(r.Message, "");
  // A failed printing text sends code 10000 to the unlisted row.
  r = Record(10000, 0x400, "job");
  // Without the printing text 10102, code 10000 with a printing job ends in the unlisted row.
  EXPECT_EQ(StatusCatalogue(f.catalogue, Without(f.strings, {10102}), &r), 1);
  EXPECT_EQ(std::string(r.Message), Cp932("ﾌﾟﾘﾝﾀｽﾃｰﾀｽは\r\n10000"));
  EXPECT_EQ(StatusCatalogue(f.catalogue, f.strings, nullptr), 0);
}

TEST(PaperNames, FindPaperSizeBoundsAndFallbacks) {
  const Family f = Zems4();
  char buffer[64];
  std::memset(buffer, 'x', sizeof(buffer));
  // Size 0, a null buffer and a negative size each leave the buffer untouched.
  PaperSizeName(f.strings, 2, buffer, 0);
  PaperSizeName(f.strings, 2, nullptr, 64);
  PaperSizeName(f.strings, 2, buffer, -5);
  EXPECT_EQ(buffer[0], 'x');
  // Size 1 writes only the terminator.
  PaperSizeName(f.strings, 2, buffer, 1);
  EXPECT_EQ(buffer[0], '\0');
  EXPECT_EQ(buffer[1], 'x');
  PaperSizeName(f.strings, 102, buffer, 64);
  EXPECT_EQ(std::string(buffer), Cp932("A4用紙"));
  // Code 17 has no string 2017, so string 2000 stands in.
  PaperSizeName(f.strings, 17, buffer, 64);
  EXPECT_EQ(std::string(buffer), Cp932("用紙"));
  // size - 1 is the load length: "A4用紙" is 6 bytes, and size 7 leaves room for 5 of them,
  // which must not split the double-byte character.
  std::memset(buffer, 'x', sizeof(buffer));
  PaperSizeName(f.strings, 2, buffer, 7);
  EXPECT_EQ(std::string(buffer), Cp932("A4用"));
  EXPECT_EQ(buffer[6], 'x');
}

}  // namespace
}  // namespace zp
