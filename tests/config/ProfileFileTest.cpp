/*
 * Checks how ProfileFile reads and edits INI-style text, working on byte strings in memory. Each
 * test parses a small file with fromBytes, then either looks values up or edits them and compares
 * bytes() with the exact text expected. Where a value is written, the result is usually parsed
 * afresh and read back, so the writer's quoting and encoding are tested against the reader's
 * rules. Most rules are rows in tables, so a new rule usually needs only a new row. The batch and
 * position calls are then held to the answers of the simpler calls. The tests share only constants
 * and can run in any order.
 */
#include "config/ProfileFile.h"

#include <gtest/gtest.h>
#include <optional>
#include <utility>
#include <vector>

namespace {

// Must stay the same name as the header that inSection writes, or the cases that pair the two
// would find only defaults.
const std::string kSection = "server config file";

// Adds no line end after `body`, so a case decides for itself how the file ends. Many read cases
// stop right after the value, which also tests a last line without a line end.
std::string inSection(const std::string& body) {
    return "[server config file]\r\n" + body;
}

// One file and one lookup in it. The members are filled by position, so a new one belongs at the
// end or every row must change.
struct ReadCase {
    const char* id;
    std::string file;
    std::string section;
    std::string key;
    // No case stores DEF as a value, so it can only mean that the key was not found. An empty
    // string here means that the key was found with nothing in it.
    std::string expected; // "DEF" is the default
};

// GoogleTest finds this by argument-dependent lookup. Without it a failing parameter would be
// printed as the raw memory of the struct, which says nothing about the case.
void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.id;
}

class ReadRules : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadRules, GiveWhatTheWin32ReaderGives) {
    const ReadCase& c = GetParam();
    const ProfileFile file = ProfileFile::fromBytes(c.file);
    // The default differs from the empty string on purpose: a missing key and an empty value would
    // otherwise look the same.
    EXPECT_EQ(file.getString(c.section, c.key, "DEF"), c.expected) << c.id;
}

// Longer than the 255 characters at which the Win32 reader cuts, and used both as input and as
// expected value, so a cut anywhere would show.
const std::string k300(300, 'x');

// Blanks are cut before quotes, and one matching outer pair of quotes is taken off. So `  "  Alpha
// "  ` first becomes `"  Alpha  "` and then `  Alpha  `, while `"A" and "B"` gives `A" and "B`,
// since only its first and last characters are looked at. The NUL case passes its length, 14 (9
// for `GameName=`, 2 for `ab`, 1 for the NUL, 2 for `cd`); without it the string would end at the
// NUL and the bytes after it would never reach the reader.
INSTANTIATE_TEST_SUITE_P(
    Probes, ReadRules,
    testing::Values(
        ReadCase{"key_in_other_case", inSection("GameName=Alpha"), kSection, "GAMENAME", "Alpha"},
        ReadCase{"section_and_key_in_other_case", inSection("GameName=Alpha"), "SERVER Config FILE",
                 "gamename", "Alpha"},
        ReadCase{"blanks_around_key_and_value_cut", inSection("  GameName \t=  \t Alpha Beta \t "),
                 kSection, "GameName", "Alpha Beta"},
        ReadCase{"blanks_inside_the_brackets", "[  server config file  ]\r\nGameName=Alpha",
                 kSection, "GameName", "Alpha"},
        ReadCase{"blanks_before_the_header", "   [server config file]\r\nGameName=Alpha", kSection,
                 "GameName", "Alpha"},
        ReadCase{"double_quotes_taken_off", inSection("GameName=\"Alpha\""), kSection, "GameName",
                 "Alpha"},
        ReadCase{"single_quotes_taken_off", inSection("GameName='Alpha'"), kSection, "GameName",
                 "Alpha"},
        ReadCase{"quotes_keep_inner_blanks", inSection("GameName=  \"  Alpha  \"  "), kSection,
                 "GameName", "  Alpha  "},
        ReadCase{"opening_quote_alone_kept", inSection("GameName=\"Alpha"), kSection, "GameName",
                 "\"Alpha"},
        ReadCase{"inner_quotes_kept", inSection("GameName=\"A\" and \"B\""), kSection, "GameName",
                 "A\" and \"B"},
        ReadCase{"mismatched_quotes_kept", inSection("GameName=\"Alpha'"), kSection, "GameName",
                 "\"Alpha'"},
        ReadCase{"lone_quote_kept", inSection("GameName=\""), kSection, "GameName", "\""},
        ReadCase{"empty_quotes_give_empty", inSection("GameName=\"\""), kSection, "GameName", ""},
        ReadCase{"quoted_value_then_comment_kept_whole", inSection("GameName=\"Alpha\" ; note"),
                 kSection, "GameName", "\"Alpha\" ; note"},
        ReadCase{"semicolon_line_is_a_comment", inSection(";GameName=Commented"), kSection,
                 "GameName", "DEF"},
        ReadCase{"hash_line_is_a_comment", inSection("#GameName=Hashed"), kSection, "GameName",
                 "DEF"},
        ReadCase{"hash_key_can_be_asked_for", inSection("#GameName=Hashed"), kSection, "#GameName",
                 "Hashed"},
        ReadCase{"indented_comment_is_a_comment", inSection("  ; GameName=x\r\nGameName=Alpha"),
                 kSection, "GameName", "Alpha"},
        ReadCase{"semicolon_comment_is_part_of_value", inSection("PPS=100 ; packets per second"),
                 kSection, "PPS", "100 ; packets per second"},
        ReadCase{"hash_comment_is_part_of_value", inSection("PPS=100 # packets per second"),
                 kSection, "PPS", "100 # packets per second"},
        ReadCase{"first_duplicate_key_wins", inSection("GameName=First\r\nGameName=Second"),
                 kSection, "GameName", "First"},
        ReadCase{"first_copy_of_section_wins",
                 inSection("GameName=First\r\n[Other]\r\nX=1\r\n[server config file]\r\n"
                           "GameName=Second\r\nPPS=9\r\n"),
                 kSection, "GameName", "First"},
        ReadCase{"later_copy_of_section_unread",
                 inSection("GameName=First\r\n[Other]\r\nX=1\r\n[server config file]\r\n"
                           "GameName=Second\r\nPPS=9\r\n"),
                 kSection, "PPS", "DEF"},
        ReadCase{"line_without_equals_is_no_key", inSection("GameName"), kSection, "GameName",
                 "DEF"},
        ReadCase{"key_before_any_section_unread",
                 "GameName=Orphan\r\n[server config file]\r\nPPS=1", kSection, "GameName", "DEF"},
        ReadCase{"byte_order_mark_skipped", "\xEF\xBB\xBF[server config file]\r\nGameName=Alpha",
                 kSection, "GameName", "Alpha"},
        ReadCase{"byte_order_mark_file_read_as_UTF8",
                 "\xEF\xBB\xBF[server config file]\r\nGameName=Caf\xC3\xA9", kSection, "GameName",
                 "Caf\xE9"},
        ReadCase{"UTF8_bytes_pass_through_without_byte_order_mark",
                 inSection("GameName=Caf\xC3\xA9"), kSection, "GameName", "Caf\xC3\xA9"},
        ReadCase{"Windows1252_bytes_pass_through", inSection("GameName=Caf\xE9"), kSection,
                 "GameName", "Caf\xE9"},
        ReadCase{"LF_line_ends", "[server config file]\nGameName=A\nPPS=5\n", kSection, "PPS", "5"},
        ReadCase{"CR_line_ends", "[server config file]\rGameName=A\rPPS=5\r", kSection, "PPS", "5"},
        ReadCase{"plain_key_and_value", inSection("GameName=Alpha"), kSection, "GameName", "Alpha"},
        // The Win32 reader cuts at 255; ours gives the whole value, so nothing is lost.
        ReadCase{"long_value_read_whole", inSection("GameName=" + k300), kSection, "GameName",
                 k300},
        ReadCase{"empty_value", inSection("GameName=\r\nPPS=1"), kSection, "GameName", ""},
        ReadCase{"blank_value_is_empty", inSection("GameName=   \r\nPPS=1"), kSection, "GameName",
                 ""},
        ReadCase{"missing_key_gives_default", inSection("PPS=1"), kSection, "GameName", "DEF"},
        ReadCase{"missing_section_gives_default", "[Other]\r\nGameName=A", kSection, "GameName",
                 "DEF"},
        ReadCase{"equals_in_value_kept", inSection("GameName=a=b"), kSection, "GameName", "a=b"},
        ReadCase{"comment_after_the_header", "[server config file] ; main\r\nGameName=Alpha",
                 kSection, "GameName", "Alpha"},
        ReadCase{"broken_header_is_no_section", inSection("[Broken\r\nPPS=5"), kSection, "PPS",
                 "5"},
        ReadCase{"trailing_ctrl_z_dropped", inSection("GameName=Alpha\x1A"), kSection, "GameName",
                 "Alpha"},
        ReadCase{"blanks_around_the_asked_key", inSection("GameName=Alpha"), kSection,
                 "  GameName  ", "Alpha"},
        ReadCase{"inner_tab_kept", inSection("GameName=A\tB"), kSection, "GameName", "A\tB"},
        // A C-string reader stops at a NUL; so do we, and the game sees the same value.
        ReadCase{"nul", inSection(std::string("GameName=ab\0cd", 14)), kSection, "GameName", "ab"},
        ReadCase{"empty file", "", kSection, "GameName", "DEF"}),
    [](const testing::TestParamInfo<ReadCase>& info) {
        // GoogleTest takes only letters, digits and underscores in a test name, so `empty file`
        // becomes `empty_file`. Names must be unique, so two ids that differ only in such
        // characters would stop the test program.
        std::string name = info.param.id;
        // By reference, so that the assignment changes `name` itself. The cast below is needed
        // because isalnum is undefined for a negative char.
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

// The default passes through a trim of its own, so a caller cannot count on getting its default
// back byte for byte.
TEST(ReadRulesDefault, TrailingSpacesAreCutFromTheDefault) {
    EXPECT_EQ(ProfileFile().getString(kSection, "Missing", "DEF  "), "DEF");
    // findString has no default, so its empty optional is the way to tell a missing key from any
    // text, DEF included.
    EXPECT_FALSE(ProfileFile().findString(kSection, "Missing").has_value());
}

// One text after `PPS=` and the number that getInt must make of it.
struct IntCase {
    const char* id;
    std::string value; // nullptr-like "<missing>" leaves the key out
    std::int32_t expected;
};

// Digits are taken up to the first character that does not fit, and the result wraps to 32 signed
// bits instead of stopping at a limit. 2147483648 is 2^31 and so becomes INT32_MIN; 4294967297
// less 2^32 is 1; the twenty nines leave 1661992959 after division by 2^32, which is below 2^31
// and stays positive. An empty value gives the default, but text without digits gives 0. Only a
// lower-case prefix counts: 0x10 is 16, while 0X1F stops at the X and is 0.
TEST(IntegerRead, FollowsTheWin32IntegerRules) {
    // The default, 77, is expected only for the two empty values, so a default returned in any
    // other row fails.
    const IntCase cases[] = {
        {"decimal", "12", 12},
        {"negative", "-5", -5},
        {"plus_sign", "+7", 7},
        {"blanks_around", " 12 ", 12},
        {"digits_then_letters", "12abc", 12},
        {"no_digits", "abc", 0},
        {"empty_gives_default", "", 77},
        {"hex_prefix", "0x10", 16},
        {"upper_case_hex_prefix_reads_zero", "0X1F", 0},
        {"leading_zero_is_decimal", "010", 10},
        {"binary_prefix", "0b101", 5},
        {"octal_prefix", "0o17", 15},
        {"largest", "2147483647", 2147483647},
        {"one_past_the_largest_wraps", "2147483648", INT32_MIN},
        {"smallest", "-2147483648", INT32_MIN},
        {"one_below_the_smallest_wraps", "-2147483649", 2147483647},
        {"all_32_bits_set_is_minus_one", "4294967295", -1},
        {"past_32_bits_wraps", "4294967297", 1},
        {"twenty_digits_wrap", "99999999999999999999", 1661992959},
        {"quoted", "\"12\"", 12},
        {"quoted_with_a_blank", "\" 12\"", 12},
        {"sign_then_blank", "- 5", 0},
        {"exponent_stops_the_number", "1e3", 1},
        {"two_numbers_give_the_first", "12 34", 12},
        {"semicolon_comment_after_the_number", "100 ; packets per second", 100},
        {"quoted empty", "\"\"", 77},
        {"hex digits", "0xfF", 255},
        {"prefix only", "0x", 0},
    };
    for (const IntCase& c : cases) {
        // The quotes and blanks in a value reach the file as they stand, so getInt is tested
        // together with the trimming and unquoting of the line.
        const ProfileFile file = ProfileFile::fromBytes(inSection("PPS=" + c.value + "\r\n"));
        EXPECT_EQ(file.getInt(kSection, "PPS", 77), c.expected) << c.id << ": " << c.value;
    }
    // A missing key gives the default.
    EXPECT_EQ(ProfileFile::fromBytes(inSection("X=1")).getInt(kSection, "PPS", 77), 77);
}

// Writing: the exact bytes after one edit.
struct WriteCase {
    // Used as the test name unchanged, unlike a ReadCase id, so it may hold only letters, digits
    // and underscores.
    const char* id;
    // Also sets the line end that added lines must use: LF, CR or CRLF as found here, and CRLF
    // when the file is empty.
    std::string before;
    // Matched without regard to case, and only the first section of that name is edited. A section
    // that is not there is added at the end of the file.
    std::string section;
    // When the key exists in another case, the file's spelling stays: setting GAMENAME on
    // `GameName=Old` gives `GameName=New`. A new key goes after the last key of its section, ahead
    // of loose lines and comments, or right under the header when the section has no key.
    std::string key;
    // Put in quotes only where the reader would otherwise change it, that is, with outer blanks or
    // a matching outer pair of quotes. `"quoted"` is written as `""quoted""`, from which the
    // reader takes one pair off; `say "hi" now` needs none.
    std::string value;
    // Compared byte for byte. A row where this equals `before` also expects the call to report
    // Unchanged.
    std::string after;
};

void PrintTo(const WriteCase& c, std::ostream* os) {
    *os << c.id;
}

class WriteProbes : public testing::TestWithParam<WriteCase> {};

// The three checks cover different failures: wrong bytes, a wrong report to the caller, and bytes
// that look right but do not read back as the value given.
TEST_P(WriteProbes, ChangeOnlyWhatTheyMust) {
    const WriteCase& c = GetParam();
    ProfileFile file = ProfileFile::fromBytes(c.before);
    const auto result = file.setString(c.section, c.key, c.value);
    EXPECT_EQ(file.bytes(), c.after) << c.id;
    // The expected result is derived from the two texts, so a row cannot contradict itself.
    // `same_value` depends on this: the stored `"Alpha"` already reads as Alpha, so the quotes and
    // spacing must stay.
    EXPECT_EQ(result, c.before == c.after ? ProfileFile::SetResult::Unchanged
                                          : ProfileFile::SetResult::Changed)
        << c.id;
    // Parses the output anew instead of asking `file`, whose memory could hold the right value
    // while its bytes do not.
    EXPECT_EQ(ProfileFile::fromBytes(file.bytes()).getString(c.section, c.key, "DEF"), c.value)
        << c.id;
}

// Replacing a value leaves the blanks around it: `  GameName = My  Game   ` becomes `  GameName =
// New   `. An inline comment is not kept, because the reader counts it as part of the value: `100
// ; packets per second` is replaced whole by 150. In a file with a byte-order mark the value is
// turned from Windows-1252 into UTF-8, so the byte E9 is written as C3 A9 and 80 as E2 82 AC;
// without the mark, bytes are written as given.
INSTANTIATE_TEST_SUITE_P(
    Cases, WriteProbes,
    testing::Values(
        WriteCase{"new_file", "", kSection, "GameName", "My Game",
                  "[server config file]\r\nGameName=My Game\r\n"},
        WriteCase{"new_section_at_the_end", "[Other]\r\nX=1\r\n", "New Section", "K", "V",
                  "[Other]\r\nX=1\r\n[New Section]\r\nK=V\r\n"},
        WriteCase{"new_key_after_the_last_key",
                  "[S]\r\nA=1\r\nloose line\r\n\r\n; about Other\r\n[Other]\r\n", "S", "B", "2",
                  "[S]\r\nA=1\r\nB=2\r\nloose line\r\n\r\n; about Other\r\n[Other]\r\n"},
        WriteCase{"new_key_in_a_keyless_section", "[S]\r\n; nothing yet\r\n[T]\r\n", "S", "A", "1",
                  "[S]\r\nA=1\r\n; nothing yet\r\n[T]\r\n"},
        WriteCase{"replace_keeps_spacing_and_line_end", "[S]\n  GameName = My  Game   \nPPS=1\n",
                  "S", "GameName", "New", "[S]\n  GameName = New   \nPPS=1\n"},
        WriteCase{"replace_an_empty_value", "[S]\r\nGameName=   \r\n", "S", "GameName", "X",
                  "[S]\r\nGameName=X   \r\n"},
        WriteCase{"inline_comment_is_value", "[S]\r\nPPS=100 ; packets per second\r\n", "S", "PPS",
                  "150", "[S]\r\nPPS=150\r\n"},
        WriteCase{"same_value", "[S]\r\n GameName = \"Alpha\" \r\n", "S", "GameName", "Alpha",
                  "[S]\r\n GameName = \"Alpha\" \r\n"},
        WriteCase{"LF_file_keeps_LF", "[S]\nA=1\n", "S", "B", "2", "[S]\nA=1\nB=2\n"},
        WriteCase{"CR_file_keeps_CR", "[S]\rA=1\r", "T", "B", "2", "[S]\rA=1\r[T]\rB=2\r"},
        WriteCase{"no_final_newline", "[S]\r\nA=1", "S", "B", "2", "[S]\r\nA=1\r\nB=2\r\n"},
        WriteCase{"no_final_newline_new_section", "[S]\nA=1", "T", "B", "2",
                  "[S]\nA=1\n[T]\nB=2\n"},
        WriteCase{"keys_before_first_section", "A=0\r\nloose\r\n[S]\r\nA=1\r\n", "S", "A", "2",
                  "A=0\r\nloose\r\n[S]\r\nA=2\r\n"},
        WriteCase{"key_in_other_case", "[S]\r\nGameName=Old\r\n", "S", "GAMENAME", "New",
                  "[S]\r\nGameName=New\r\n"},
        WriteCase{"section_in_other_case", "[Server Config File]\r\nA=1\r\n", "server config file",
                  "B", "2", "[Server Config File]\r\nA=1\r\nB=2\r\n"},
        WriteCase{"first_duplicate_only", "[S]\r\nGameName=First\r\nGameName=Second\r\n", "S",
                  "GameName", "New", "[S]\r\nGameName=New\r\nGameName=Second\r\n"},
        WriteCase{"first_copy_of_section", "[S]\r\nA=1\r\n[T]\r\n[S]\r\nB=9\r\n", "S", "B", "2",
                  "[S]\r\nA=1\r\nB=2\r\n[T]\r\n[S]\r\nB=9\r\n"},
        WriteCase{"empty_value", "", "S", "GameName", "", "[S]\r\nGameName=\r\n"},
        WriteCase{"outer_blanks_quoted", "", "S", "GameName", "  padded  ",
                  "[S]\r\nGameName=\"  padded  \"\r\n"},
        WriteCase{"trailing_blank_only_quoted", "", "S", "GameName", "My Server ",
                  "[S]\r\nGameName=\"My Server \"\r\n"},
        WriteCase{"trailing_tab_only_quoted", "", "S", "ZNOPassword", "secret\t",
                  "[S]\r\nZNOPassword=\"secret\t\"\r\n"},
        WriteCase{"outer_quotes_quoted", "", "S", "GameName", "\"quoted\"",
                  "[S]\r\nGameName=\"\"quoted\"\"\r\n"},
        WriteCase{"outer_single_quotes_quoted", "", "S", "GameName", "'quoted'",
                  "[S]\r\nGameName=\"'quoted'\"\r\n"},
        WriteCase{"inner_quotes_as_given", "", "S", "GameName", "say \"hi\" now",
                  "[S]\r\nGameName=say \"hi\" now\r\n"},
        WriteCase{"unmatched_quotes_as_given", "", "S", "GameName", "\"Alpha'",
                  "[S]\r\nGameName=\"Alpha'\r\n"},
        WriteCase{"semicolon_and_backslash", "", "S", "GameName", "hi; a=b C:\\Games\\x.log",
                  "[S]\r\nGameName=hi; a=b C:\\Games\\x.log\r\n"},
        WriteCase{"bytes_pass_through_without_BOM", "", "S", "GameName", "Caf\xC3\xA9",
                  "[S]\r\nGameName=Caf\xC3\xA9\r\n"},
        WriteCase{"BOM_file_written_as_UTF8", "\xEF\xBB\xBF[S]\r\nGameName=x\r\n", "S", "GameName",
                  "Caf\xE9 \x80", "\xEF\xBB\xBF[S]\r\nGameName=Caf\xC3\xA9 \xE2\x82\xAC\r\n"},
        WriteCase{"BOM_file_value_unchanged_when_it_decodes_equal",
                  "\xEF\xBB\xBF[S]\r\nGameName=Caf\xC3\xA9\r\n", "S", "GameName", "Caf\xE9",
                  "\xEF\xBB\xBF[S]\r\nGameName=Caf\xC3\xA9\r\n"},
        WriteCase{"value_with_equals_and_brackets_stays_a_key", "[S]\r\n[x\r\n", "S", "K", "a]=[b",
                  "[S]\r\nK=a]=[b\r\n[x\r\n"}),
    [](const testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.id); });

// Each case would write a line that reads back as something else. The value `x\r\nB=2` would add a
// key B, the key `A=B` would be read as A, `;A` would become a comment and `[A` looks like a
// header; a key of blanks has no name left once trimmed.
TEST(WriteRefusals, LineBreaksNulAndUnreadableNamesChangeNothing) {
    const std::string before = "[S]\r\nA=1\r\n";
    // The length is given because the constructor would otherwise stop at the NUL and leave just
    // `a`, a valid value.
    const std::string nul("a\0b", 3);
    // Section, key and value, in the order setString takes them.
    const std::string cases[][3] = {
        {"S", "A", "x\r\nB=2"}, {"S", "A", "x\ny"}, {"S", "A", "x\ry"},
        {"S", "A", nul},        {"S", "A=B", "1"},  {"S", ";A", "1"},
        {"S", "[A", "1"},       {"S", "  ", "1"},   {"S\nT", "A", "1"},
    };
    for (const auto& c : cases) {
        // A fresh file for each case, so that one wrongly accepted edit does not make the later
        // cases fail too.
        ProfileFile file = ProfileFile::fromBytes(before);
        EXPECT_EQ(file.setString(c[0], c[1], c[2]), ProfileFile::SetResult::Refused) << c[1];
        EXPECT_EQ(file.bytes(), before);
        // Equal bytes are not enough: a refused edit must not mark the file as changed either.
        EXPECT_FALSE(file.changed());
    }
}

TEST(WriteReadBack, EveryByteValueComesBackInBothEncodings) {
    // Ends up with 253 bytes: 1 to 255 without CR and LF. Those two and NUL are left out because
    // setString refuses them.
    std::string all;
    // An int, since an 8-bit counter could never reach 256 and the loop would not end.
    for (int b = 1; b < 256; ++b) {
        if (b != '\r' && b != '\n')
            all += static_cast<char>(b);
    }
    // Each value starts or ends with a character that the reader would otherwise eat.
    const std::string values[] = {all,  " " + all + " ", "\"" + all + "\"", "'x'", "\x1A",
                                  "\t", "My Server ",    "secret\t"};
    // An empty file keeps bytes as they are, while the byte-order mark makes each byte from 80 up
    // go through UTF-8 and back. That includes the five that Windows-1252 leaves undefined, such
    // as 81, so the conversion must not lose or merge any.
    for (const char* base : {"", "\xEF\xBB\xBF"}) {
        for (const std::string& value : values) {
            ProfileFile file = ProfileFile::fromBytes(base);
            // Stops the test on failure, since the checks below mean nothing without a written
            // value.
            ASSERT_EQ(file.setString("S", "K", value), ProfileFile::SetResult::Changed);
            const ProfileFile reread = ProfileFile::fromBytes(file.bytes());
            EXPECT_EQ(reread.getString("S", "K", "DEF"), value);
            ProfileFile again = ProfileFile::fromBytes(file.bytes());
            // Saving the same value again must not touch the file; otherwise a quoted value could
            // gain another pair of quotes with each save.
            EXPECT_EQ(again.setString("S", "K", value), ProfileFile::SetResult::Unchanged);
        }
    }
}

TEST(LosslessEdit, UntouchedFileGivesItsBytesBack) {
    // Mixes CRLF, LF and bare CR line ends, a key before any section, a line without `=`, a NUL
    // and a last line without an end. FF is never valid in UTF-8, so despite the mark an untouched
    // line must come back from its own bytes and not from decoded text.
    const char raw[] = "\xEF\xBB\xBF; c\r\n\n  x = 1 \r[S]\r\n\r\nnoequals\n\x00\xFF"
                       "junk";
    // sizeof counts the NUL inside the text, where strlen would stop; the 1 taken off is the
    // terminator that the compiler adds.
    const std::string odd(raw, sizeof raw - 1);
    EXPECT_EQ(ProfileFile::fromBytes(odd).bytes(), odd);
    EXPECT_FALSE(ProfileFile::fromBytes(odd).changed());
}

// setStrings must equal setString called for each pair in turn, so later pairs see what earlier
// ones did. From the empty file, A is created as 2 and then set to 4 through `a`, `[C` is refused
// without stopping the rest, the second B is Unchanged, and D is added empty. The file ends as [S]
// with A=4, B=" x " and D=.
TEST(Batch, SetAndFindManyKeysAsOneAfterTheOther) {
    const std::string files[] = {"", "[S]\r\nA=1", "[S]\nA=1\n\n[T]\nB=0\n",
                                 "[T]\r\n[S]\r\n; none yet\r\n", "\xEF\xBB\xBF[S]\r\nb=\"x\"\r\n"};
    // A name twice (in another case), a refused name, and a value the key already has.
    const ProfileFile::KeyValue pairs[] = {{"A", "2"},  {"B", " x "}, {"a", "4"},
                                           {"[C", "5"}, {"B", " x "}, {"D", ""}};
    // Asks for one key twice in different cases and for one that does not exist, so each answer
    // must stand at the index of its question.
    const std::string_view keys[] = {"A", "b", "D", "missing", "a"};
    for (const std::string& before : files) {
        ProfileFile batch = ProfileFile::fromBytes(before);
        ProfileFile oneByOne = ProfileFile::fromBytes(before);
        // One result for each pair, in the order given, refused pairs included.
        const auto results = batch.setStrings("S", pairs);
        for (std::size_t i = 0; i < std::size(pairs); ++i)
            EXPECT_EQ(results[i], oneByOne.setString("S", pairs[i].key, pairs[i].value))
                << before << " " << pairs[i].key;
        // Must come after the loop above, which is what applies the edits to `oneByOne`.
        EXPECT_EQ(batch.bytes(), oneByOne.bytes()) << before;
        const auto found = batch.findStrings("S", keys);
        for (std::size_t i = 0; i < std::size(keys); ++i)
            EXPECT_EQ(found[i], batch.findString("S", keys[i])) << before << " " << keys[i];
    }
}

// The line that starts at `offset` of `bytes`, or a note when no line starts there.
std::string lineAt(const std::string& bytes, std::optional<std::size_t> offset) {
    if (!offset)
        return "<none>";
    // Offset 0 is tested first, so that the index `*offset - 1` cannot go below the start. An
    // offset between the CR and LF of one line end also passes here, but yields an empty line,
    // which no case expects.
    const bool lineStart =
        *offset == 0 ||
        (*offset <= bytes.size() && (bytes[*offset - 1] == '\r' || bytes[*offset - 1] == '\n'));
    // The first line of a file with a byte-order mark starts at 3, after a byte that is no line
    // end, so it needs its own test.
    const bool afterBom = *offset == 3 && bytes.starts_with("\xEF\xBB\xBF");
    if (!lineStart && !afterBom)
        return "<not a line start>";
    // Stops at either character, so CRLF, LF and CR files all give the line without its end. A
    // last line without an end runs to the end of `bytes`.
    const std::size_t end = bytes.find_first_of("\r\n", *offset);
    return bytes.substr(*offset, end == std::string::npos ? std::string::npos : end - *offset);
}

// Positions are byte offsets into bytes(), with the mark and every line end counted. In
// `[S]\r\nB=2\r\n; A=0\r\nA=1\r\n`, A is at 17: 5 bytes of header, 5 for B and 7 for the comment,
// which is not taken for the key. An indented key's position is that of its first blank, not of
// its name.
TEST(KeyPositions, PointAtTheLineTheReaderTakes) {
    struct Case {
        const char* id;
        std::string file;
        // Views of string literals, which live as long as the program; a view of a temporary
        // string would dangle by the time the loop runs.
        std::vector<std::string_view> keys;
        std::vector<std::string> lines; // the line each key's position points at
    };
    const Case cases[] = {
        {"keys in another order than asked",
         "[S]\r\nB=2\r\n; A=0\r\nA=1\r\n",
         {"A", "B"},
         {"A=1", "B=2"}},
        {"a repeated key: the first line",
         "[S]\r\nA=first\r\n a = second \r\n",
         {"a"},
         {"A=first"}},
        {"a second section of the name is not searched",
         "[S]\r\nA=1\r\n[T]\r\nB=t\r\n[ s ]\r\nB=2\r\nA=3\r\n",
         {"B", "A"},
         {"<none>", "A=1"}},
        {"missing keys and a missing section", "[T]\r\nA=1\r\n", {"A"}, {"<none>"}},
        {"a missing key beside found ones", "[S]\nA=1\nB=2", {"C", "B"}, {"<none>", "B=2"}},
        {"names padded and in another case", "[S]\r\n\t A = 1 \r\n", {" a "}, {"\t A = 1 "}},
        {"bare CRs and lines without =", "[S]\rnote\r\rB=2\rA=1", {"A", "B"}, {"A=1", "B=2"}},
        {"after a byte-order mark", "\xEF\xBB\xBF[S]\nK=\xC3\xA9\n", {"k"}, {"K=\xC3\xA9"}},
    };
    for (const Case& c : cases) {
        const ProfileFile file = ProfileFile::fromBytes(c.file);
        const auto positions = file.findStringPositions("S", c.keys);
        const auto values = file.findStrings("S", c.keys);
        // Checked first and fatally, because the loop indexes `positions` by the number of keys.
        ASSERT_EQ(positions.size(), c.keys.size()) << c.id;
        for (std::size_t i = 0; i < c.keys.size(); ++i) {
            EXPECT_EQ(lineAt(file.bytes(), positions[i]), c.lines[i]) << c.id << " " << c.keys[i];
            // A position and a value must be found or missing together, as both should come from
            // the same line.
            EXPECT_EQ(positions[i].has_value(), values[i].has_value()) << c.id << " " << c.keys[i];
        }
    }
}

TEST(KeyPositions, FollowTheEditsIntoTheBytes) {
    // Edits before a line move it: a longer value, a key added mid-file, and a section added
    // after a last line that has no line end yet.
    ProfileFile file = ProfileFile::fromBytes("x=0\r\n[S]\r\nA=1\r\nB=2\r\n[T]\r\nC=3");
    // The longer A moves B from offset 15 to 28, since the value grows from 1 to 14 characters; D
    // then lands at 33, ahead of [T].
    const ProfileFile::KeyValue s[] = {{"A", "a longer value"}, {"D", "4"}};
    file.setStrings("S", s);
    // The last line, `C=3`, has no line end yet, so one must be added before the new header or the
    // two would run together.
    file.setString("U", "E", "5");
    file.setString("U", "F", "6");
    // Edits a line ahead of the section just added, so the positions in [U] must move once more.
    file.setString("T", "C", "33");
    const std::string bytes = file.bytes();
    // Fatal, because the lines looked up below are only meaningful in exactly this text.
    ASSERT_EQ(bytes, "x=0\r\n[S]\r\nA=a longer value\r\nB=2\r\nD=4\r\n[T]\r\nC=33\r\n[U]\r\n"
                     "E=5\r\nF=6\r\n");
    // Keys are asked in another order than they stand in the file, so answers given in file order
    // would fail.
    const std::pair<const char*, std::vector<std::string_view>> asked[] = {
        {"S", {"B", "D", "A"}}, {"T", {"C"}}, {"U", {"F", "E"}}};
    const std::vector<std::string> expected[] = {
        {"B=2", "D=4", "A=a longer value"}, {"C=33"}, {"F=6", "E=5"}};
    for (std::size_t n = 0; n < std::size(asked); ++n) {
        const auto positions = file.findStringPositions(asked[n].first, asked[n].second);
        for (std::size_t i = 0; i < positions.size(); ++i)
            EXPECT_EQ(lineAt(bytes, positions[i]), expected[n][i]) << asked[n].first << " " << i;
    }
}

} // namespace
