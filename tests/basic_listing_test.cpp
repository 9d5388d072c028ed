// tolvane-cas basic: tokenized programs made by hand from the token tables, and their listings
// as worked out by hand.
#include <gtest/gtest.h>

#include "basic_listing.h"
#include "image/record_layout.h"
#include "image_builder.h"
#include "run_program.h"
#include "test_files.h"

namespace {

using bytes = std::vector<uint8_t>;

// A saved program: the seven pointers, the variable names (last character with bit 7 set), 8
// bytes of value for each, the lines and the direct line.
bytes program(const std::vector<std::string>& names, const std::vector<bytes>& lines) {
    // Bit 7 marks where a name ends, so no separator is needed: "A$" becomes 0x41 0xA4. The zero
    // after the last name ends the table.
    bytes vnt;
    for (const std::string& n : names) {
        vnt.insert(vnt.end(), n.begin(), n.end());
        vnt.back() |= 0x80;
    }
    vnt.push_back(0);
    bytes statements;
    for (const bytes& l : lines) {
        statements.insert(statements.end(), l.begin(), l.end());
    }
    // Line number 0x8000, a length of 6 and one END statement. It follows the program's lines, so
    // stmcur marks both their end and its start.
    const bytes direct = {0x00, 0x80, 6, 6, 0x15, 0x16};
    // The table begins at 0x100 but stands right after the 14 bytes of pointers, so a pointer's
    // place in the file is its value - 0x100 + 14. With one variable named A, vntd is 0x101 (the
    // zero byte), vvtp 0x102 and stmtab 0x10A, which puts the first line at byte 24.
    const auto vntp = uint16_t{0x100};
    const auto vntd = static_cast<uint16_t>(vntp + vnt.size() - 1);
    const auto vvtp = static_cast<uint16_t>(vntd + 1);
    const auto stmtab = static_cast<uint16_t>(vvtp + 8 * names.size());
    const auto stmcur = static_cast<uint16_t>(stmtab + statements.size());
    const auto starp = static_cast<uint16_t>(stmcur + direct.size());
    bytes out;
    // Each pointer is written low byte first. The braced list needs elements of one type, hence
    // uint16_t{0} rather than a plain 0.
    for (const uint16_t w : {uint16_t{0}, vntp, vntd, vvtp, stmtab, stmcur, starp}) {
        out.push_back(static_cast<uint8_t>(w & 0xFF));
        out.push_back(static_cast<uint8_t>(w >> 8));
    }
    out.insert(out.end(), vnt.begin(), vnt.end());
    out.insert(out.end(), 8 * names.size(), 0);
    out.insert(out.end(), statements.begin(), statements.end());
    out.insert(out.end(), direct.begin(), direct.end());
    return out;
}

// A line of statements, each the statement's token and what follows it (its end token
// included): the line number, the line's length and each statement's end are filled in.
bytes line(uint16_t number, const std::vector<bytes>& statements) {
    // The length is a placeholder until the statements are in. line(10, {{0x20, 0x80, 0x16}})
    // gives 0A 00 07 07 20 80 16: both sevens count from the start of the line, to the byte after
    // it and after its statement.
    bytes l = {static_cast<uint8_t>(number & 0xFF), static_cast<uint8_t>(number >> 8), 0};
    for (const bytes& s : statements) {
        const size_t at = l.size();
        l.push_back(0);
        l.insert(l.end(), s.begin(), s.end());
        // Measured from the line's start: two statements of two bytes each get the ends 6 and 9.
        // The value is one byte, so a line must stay within 255 bytes.
        l[at] = static_cast<uint8_t>(l.size());
    }
    l[2] = static_cast<uint8_t>(l.size());
    return l;
}

// A numeric constant: its token and six bytes of BCD.
bytes num(const bytes& bcd) {
    // The fill value is the token; the copy then overwrites all but the first byte. The first BCD
    // byte is a power of 100 with 0x40 for 100^0, and the others hold two digits each: 0x41 0x01
    // is 100 and 0x3F 0x25 is 0.25.
    bytes b(1 + bcd.size(), 0x0E);
    std::copy(bcd.begin(), bcd.end(), b.begin() + 1);
    return b;
}
// A string constant: its token, its length and its characters.
bytes str(const bytes& chars) {
    bytes b(2 + chars.size(), 0x0F);
    b[1] = static_cast<uint8_t>(chars.size());
    std::copy(chars.begin(), chars.end(), b.begin() + 2);
    return b;
}
bytes cat(std::initializer_list<bytes> parts) {
    bytes b;
    for (const bytes& p : parts) {
        b.insert(b.end(), p.begin(), p.end());
    }
    return b;
}

const bytes one = num({0x40, 0x01, 0, 0, 0, 0});

// Lists a program that must be undamaged. The streamed texts are evaluated only when an
// expectation fails, so front() is not called on an empty `damage`.
std::string listing(const bytes& data) {
    program_listing out;
    std::string why;
    EXPECT_TRUE(basic_listing(data, {}, out, why)) << why;
    EXPECT_TRUE(out.damage.empty()) << out.damage.front();
    return out.text;
}

// The meaning of a byte depends on its place. As a statement's first byte 0x14 is DIM, 0x15 END
// and 0x36 an assignment without LET; further on they are the colon, the semicolon and the minus
// sign. An opening parenthesis has several tokens too: 0x3B and 0x39 in DIM, 0x38 for a subscript,
// 0x3A after a function. The name B( already contains one, and the listing must show it once.
TEST(BasicListing, StatementsOperatorsNumbersAndStrings) {
    // Variables: A$ (0x80), B( (0x81), I (0x82).
    const bytes p =
        program({"A$", "B(", "I"}, {line(10, {cat({{0x00}, {'H', 'E', 'L', 'L', 'O', 0x9B}})}),
                                    line(20, {cat({{0x14, 0x80, 0x3B},
                                                   num({0x40, 0x20, 0, 0, 0, 0}),
                                                   {0x2C, 0x12, 0x81, 0x39},
                                                   num({0x40, 0x05, 0, 0, 0, 0}),
                                                   {0x2C, 0x16}})}),
                                    line(30, {cat({{0x36, 0x80, 0x2E}, str({'H', 'I'}), {0x14}}),
                                              cat({{0x36, 0x81, 0x38},
                                                   one,
                                                   {0x2C, 0x2D},
                                                   num({0x40, 0x01, 0x50, 0, 0, 0}),
                                                   {0x16}})}),
                                    line(40, {cat({{0x08, 0x82, 0x2D},
                                                   one,
                                                   {0x19},
                                                   num({0x40, 0x10, 0, 0, 0, 0}),
                                                   {0x1A},
                                                   num({0x40, 0x02, 0, 0, 0, 0}),
                                                   {0x16}})}),
                                    line(50, {cat({{0x07, 0x28, 0x82, 0x21},
                                                   num({0x40, 0x05, 0, 0, 0, 0}),
                                                   {0x2A, 0x28, 0x80, 0x34},
                                                   str({'X'}),
                                                   {0x29, 0x82, 0x1D},
                                                   one,
                                                   {0x1B},
                                                   num({0x40, 0x70, 0, 0, 0, 0}),
                                                   {0x16}})}),
                                    line(60, {cat({{0x20},
                                                   str({0xC9, 0xCE, 0xD6, 0x60, 0x5C}),
                                                   {0x15, 0x3E, 0x3A},
                                                   num({0x40, 0x65, 0, 0, 0, 0}),
                                                   {0x2C, 0x15, 0x47, 0x3A},
                                                   num({0x3F, 0x25, 0, 0, 0, 0}),
                                                   {0x2C, 0x24},
                                                   num({0x41, 0x01, 0, 0, 0, 0}),
                                                   {0x15},
                                                   num({0x45, 0x01, 0, 0, 0, 0}),
                                                   {0x15},
                                                   num({0x3E, 0x10, 0, 0, 0, 0}),
                                                   {0x15},
                                                   num({0x44, 0x12, 0x34, 0x56, 0x78, 0x95}),
                                                   {0x15},
                                                   num({0x3F, 0x01, 0, 0, 0, 0}),
                                                   {0x15, 0x36},
                                                   num({0x40, 0x03, 0x50, 0, 0, 0}),
                                                   {0x15},
                                                   num({0x3F, 0x33, 0x33, 0x33, 0x33, 0x33}),
                                                   {0x16}})}),
                                    line(70, {{0x09, 0x82, 0x16}}),
                                    line(80, {cat({{0x1E, 0x82, 0x17},
                                                   num({0x40, 0x10, 0, 0, 0, 0}),
                                                   {0x12},
                                                   num({0x40, 0x20, 0, 0, 0, 0}),
                                                   {0x16}})}),
                                    line(90, {{0x01, '1', ',', '2', ',', 'A', 'B', 'C', 0x9B}}),
                                    line(100, {{0x15, 0x16}})});
    EXPECT_EQ(
        listing(p),
        "10 REM HELLO\n"
        "20 DIM A$(20),B(5)\n"
        "30 A$=\"HI\":B(1)=1.5\n"
        "40 FOR I=1 TO 10 STEP 2\n"
        "50 IF  NOT I>5 AND  NOT A$=\"X\" OR I<=1 THEN 70\n"
        "60 PRINT \"\\xC9\\xCE\\xD6\\x60\\x5C\";CHR$(65);SIN(0.25)*100;1E+10;1E-03;1234567895;"
        "0.01;-3.5;0.3333333333\n"
        "70 NEXT I\n"
        "80 ON I GOTO 10,20\n"
        "90 DATA 1,2,ABC\n"
        "100 END \n");
}

// Every statement, each with an argument, and every function, in two long lines.
TEST(BasicListing, EveryStatementAndFunction) {
    // Indexed by token - 2. Tokens 0x00 and 0x01, REM and DATA, are absent: they take raw text up
    // to 0x9B instead of an argument. 0x36 has no name to print and begins the assignments below.
    const char* const statements[] = {
        "INPUT",  "COLOR",    "LIST",   "ENTER",    "LET",  "IF",     "FOR",      "NEXT",
        "GOTO",   "GO TO",    "GOSUB",  "TRAP",     "BYE",  "CONT",   "COM",      "CLOSE",
        "CLR",    "DEG",      "DIM",    "END",      "NEW",  "OPEN",   "LOAD",     "SAVE",
        "STATUS", "NOTE",     "POINT",  "XIO",      "ON",   "POKE",   "PRINT",    "RAD",
        "READ",   "RESTORE",  "RETURN", "RUN",      "STOP", "POP",    "?",        "GET",
        "PUT",    "GRAPHICS", "PLOT",   "POSITION", "DOS",  "DRAWTO", "SETCOLOR", "LOCATE",
        "SOUND",  "LPRINT",   "CSAVE",  "CLOAD"};
    std::vector<bytes> lines;
    std::string expected;
    // The line number is the token's value, so a difference in the output names the token. The
    // argument need not make sense to BASIC: token 0x15 must list as "21 END 1".
    for (uint8_t t = 0x02; t <= 0x35; ++t) {
        lines.push_back(line(t, {cat({{t}, one, {0x16}})}));
        expected += std::to_string(t) + " " + statements[t - 2] + " 1\n";
    }
    const char* const functions[] = {"STR$", "CHR$", "USR",    "ASC",   "VAL",   "LEN",
                                     "ADR",  "ATN",  "COS",    "PEEK",  "SIN",   "RND",
                                     "FRE",  "EXP",  "LOG",    "CLOG",  "SQR",   "SGN",
                                     "ABS",  "INT",  "PADDLE", "STICK", "PTRIG", "STRIG"};
    // Two lines of twelve functions: a call takes 10 bytes, so a line comes to 139 with its plus
    // signs, where all 24 in one would need 271 and overflow the length byte. Their numbers, 1061
    // and 1073, stay above the statements' highest, 53.
    for (const uint8_t first : {uint8_t{0x3D}, uint8_t{0x49}}) {
        const auto number = static_cast<uint16_t>(1000 + first);
        bytes call = {0x36, 0x80, 0x2D};
        std::string text = std::to_string(number) + " X=";
        for (uint8_t f = first; f < first + 12; ++f) {
            const bytes term = cat({{f, 0x3A}, one, {0x2C}});
            call.insert(call.end(), term.begin(), term.end());
            text += std::string(functions[f - 0x3D]) + "(1)";
            if (f + 1 < first + 12) {
                call.push_back(0x25);
                text += "+";
            }
        }
        call.push_back(0x16);
        lines.push_back(line(number, {call}));
        expected += text + "\n";
    }
    EXPECT_EQ(listing(program({"X"}, lines)), expected);
}

// Text with line numbers passes through, with 0x9B turned into a newline; END has no blank behind
// it here, unlike a tokenized END. Input that is neither form returns false with a reason.
TEST(BasicListing, ListedTextAndWhatIsNoProgram) {
    EXPECT_EQ(
        listing({'1', '0', ' ', 'P', 'R', 'I', 'N', 'T', 0x9B, '2', '0', ' ', 'E', 'N', 'D', 0x9B}),
        "10 PRINT\n20 END\n");
    program_listing out;
    std::string why;
    EXPECT_FALSE(basic_listing({0xFF, 0xFF, 0, 0x20, 0, 0x20, 1}, {}, out, why));
    EXPECT_EQ(why, "it is not a BASIC program");
}

// What LIST prints: a statement's name with its blank also at the line's end, the word
// operators between blanks whatever stands next to them (another word operator, a statement's
// name, a parenthesis).
TEST(BasicListing, BlanksAsListPrintsThem) {
    const bytes ten = num({0x40, 0x10, 0, 0, 0, 0});
    struct list_case {
        bytes line;
        std::string text;
    };
    // Variables: A (0x80), B (0x81).
    for (const list_case& c : std::vector<list_case>{
             {line(70, {{0x15, 0x16}}), "70 END "},
             {line(10, {{0x13, 0x14}, {0x21, 0x16}}), "10 DEG :RAD "},
             {line(20, {{0x20, 0x80, 0x14}, {0x24, 0x16}}), "20 PRINT A:RETURN "},
             {line(30, {{0x20, 0x28, 0x80, 0x16}}), "30 PRINT  NOT A"},
             {line(40, {{0x36, 0x80, 0x2D, 0x80, 0x2A, 0x28, 0x81, 0x16}}), "40 A=A AND  NOT B"},
             {line(50, {{0x20, 0x28, 0x28, 0x80, 0x16}}), "50 PRINT  NOT  NOT A"},
             {line(60, {cat({{0x07, 0x28, 0x2B, 0x80, 0x22, 0x81, 0x2C, 0x1B}, ten, {0x16}})}),
              "60 IF  NOT (A=B) THEN 10"},
             {line(80, {{0x07, 0x80, 0x29, 0x28, 0x81, 0x1B}, {0x20, 0x16}}),
              "80 IF A OR  NOT B THEN PRINT "},
             {line(90, {cat({{0x1E, 0x80, 0x18}, ten, {0x12}, ten, {0x16}})}),
              "90 ON A GOSUB 10,10"},
             {line(100,
                   {
                       {0x00, 0x9B},
                   }),
              "100 REM "},
         }) {
        // Both variables are declared for every case, so 0x80 and 0x81 resolve whichever of them
        // the line uses.
        EXPECT_EQ(listing(program({"A", "B"}, {c.line})), c.text + "\n");
    }
}

// A damaged program is listed as far as it can be, and where it is damaged is said.
TEST(BasicListing, DamageIsNamedAndTheRestListed) {
    // `good10` takes 7 bytes from byte 24 of the file, after 14 of pointers, 2 of names and 8 of
    // value, so the line after it is at byte 31 in every message.
    const bytes good10 = line(10, {{0x20, 0x80, 0x16}}), good30 = line(30, {{0x15, 0x16}});
    struct damage_case {
        const char* what;
        std::vector<bytes> lines;
        std::string text;
        std::string damage;
    };
    for (const damage_case& c : std::vector<damage_case>{
             {"a line length of 0",
              {good10, {20, 0, 0, 0x11, 0x22, 0x33}, good30},
              "10 PRINT A\n",
              "the line after line 10 (byte 31 of the program) has the number 20 and a length of "
              "0; the rest is not listed"},
             {"a line running past the statements",
              {good10, {20, 0, 200, 6, 0x20, 0x16}},
              "10 PRINT A\n",
              "the line after line 10 (byte 31 of the program) has the number 20 and a length of "
              "200; the rest is not listed"},
             {"random bytes for statements",
              {good10, line(20, {{0x20, 0x11, 0x05, 0x5F, 0x16}}), good30},
              "10 PRINT A\n30 END \n",
              "line 20 (byte 31 of the program) is damaged (an unknown token $11); left out"},
             {"an unknown statement",
              {good10, line(20, {{0x40, 0x16}}), good30},
              "10 PRINT A\n30 END \n",
              "line 20 (byte 31 of the program) is damaged (an unknown statement token $40); left "
              "out"},
             {"a variable beyond the name table",
              {good10, line(20, {{0x20, 0x85, 0x16}}), good30},
              "10 PRINT A\n30 END \n",
              "line 20 (byte 31 of the program) is damaged (variable 5 is not in the name table); "
              "left out"},
             {"a statement longer than its line",
              {good10, {20, 0, 6, 9, 0x20, 0x16}, good30},
              "10 PRINT A\n30 END \n",
              "line 20 (byte 31 of the program) is damaged (a statement's length runs outside the "
              "line); left out"},
         }) {
        program_listing out;
        std::string why;
        // Damage is not a failure: the call still returns true. ASSERT leaves the test otherwise,
        // as the results below would then mean nothing.
        ASSERT_TRUE(basic_listing(program({"A"}, c.lines), {}, out, why)) << c.what;
        EXPECT_EQ(out.text, c.text) << c.what;
        EXPECT_EQ(out.damage, std::vector<std::string>{c.damage}) << c.what;
    }
}

// The whole way: a program on a tape, listed by tolvane-cas.
TEST(BasicListing, FromATape) {
    temp_dir dir;
    // 37 bytes in all, so the tape holds one partial record and the end record.
    const bytes p = program({"I"}, {line(10, {{0x20, 0x80, 0x16}})});
    write_text(dir / "p.cas", image_of(cassette_records(p)));
    const run_result r =
        run_program(tool_binary("tolvane-cas"), {"basic", "p.cas"}, dir.path.string());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "10 PRINT I\n");
    // Three bytes make a valid record but no program, hence status 1 with the reason on standard
    // error.
    write_text(dir / "x.cas", image_of(cassette_records({1, 2, 3})));
    const run_result none =
        run_program(tool_binary("tolvane-cas"), {"basic", "x.cas"}, dir.path.string());
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, "tolvane-cas: x.cas: no BASIC program: it is not a BASIC program\n");
}

// A damaged program on a tape: what can be listed on standard output, the damage on standard
// error, status 2.
TEST(BasicListing, DamagedProgramFromATape) {
    temp_dir dir;
    const bytes p = program({"I"}, {line(10, {{0x20, 0x80, 0x16}}), {20, 0, 0, 1, 2, 3}});
    write_text(dir / "p.cas", image_of(cassette_records(p)));
    const run_result r =
        run_program(tool_binary("tolvane-cas"), {"basic", "p.cas"}, dir.path.string());
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "10 PRINT I\n");
    EXPECT_EQ(r.err,
              "tolvane-cas: p.cas: the line after line 10 (byte 31 of the program) has the number "
              "20 and a length of 0; the rest is not listed\n");
}

// --atascii: the bytes as LIST "C:" writes them, 0x9B ending each line, inverse video and
// graphics as they are.
TEST(BasicListing, RawAtascii) {
    temp_dir dir;
    const bytes p =
        program({"I"}, {line(10, {cat({{0x20}, str({0xC8, 0x49, 0x5C, 0x14}), {0x16}})}),
                        line(20, {{0x15, 0x16}})});
    write_text(dir / "p.cas", image_of(cassette_records(p)));
    const run_result r =
        run_program(tool_binary("tolvane-cas"), {"basic", "--atascii", "p.cas"}, dir.path.string());
    EXPECT_EQ(r.status, 0) << r.err;
    // The literal is split after \x9B because a hex escape takes every hex digit that follows:
    // joined to "20" it would read as one longer escape.
    EXPECT_EQ(r.out,
              "10 PRINT \"\xC8I\\\x14\"\x9B"
              "20 END \x9B");
    const std::string listed = "10 PRINT \"\xC8\"\x9B";
    // A program already saved as text must come out byte for byte as it went in, its 0x9B
    // included.
    write_text(dir / "l.cas", image_of(cassette_records({listed.begin(), listed.end()})));
    const run_result l =
        run_program(tool_binary("tolvane-cas"), {"basic", "--atascii", "l.cas"}, dir.path.string());
    EXPECT_EQ(l.out, listed);
    const run_result plain =
        run_program(tool_binary("tolvane-cas"), {"basic", "p.cas"}, dir.path.string());
    // The same tape without the option: the inverse character, the backslash and the graphics
    // character become escapes, and 0x9B becomes a newline.
    EXPECT_EQ(plain.out, "10 PRINT \"\\xC8I\\x5C\\x14\"\n20 END \n");
}

}  // namespace
