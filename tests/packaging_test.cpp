// Every program as a well-kept Unix tool: --version and --help, standard option forms, exit
// statuses, the install rules and the Debian package.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>

#include "run_program.h"
#include "tape_wav.h"
#include "test_files.h"

namespace {

// Every test below walks this list, so a program added here also needs a man page, an install rule
// and a place in the package.
const std::vector<std::string> programs = {"tolvane", "tolvane-encode", "tolvane-cas",
                                           "tolvane-prep", "tolvane-batch"};

std::string binary(const std::string& name) {
    return name == "tolvane" ? tolvane_binary() : tool_binary(name);
}

TEST(Programs, VersionAndHelp) {
    temp_dir dir;
    for (const std::string& p : programs) {
        const run_result v = run_program(binary(p), {"--version"}, dir.path.string());
        EXPECT_EQ(v.status, 0) << p;
        // Compared whole, so the name printed must be the program's own and nothing may follow the
        // version line.
        EXPECT_EQ(v.out, p + " " + TOLVANE_VERSION + "\n");
        EXPECT_EQ(v.err, "");
        const run_result h = run_program(binary(p), {"--help"}, dir.path.string());
        EXPECT_EQ(h.status, 0) << p;
        // The converter prints its usage on standard error, the companions on standard output.
        EXPECT_NE((h.out + h.err).find("Usage: " + p), std::string::npos) << p;
        if (p != "tolvane") {
            EXPECT_NE(h.out.find("Exit status"), std::string::npos) << p;
        }
    }
    EXPECT_TRUE(list_dir(dir.path).empty());  // --version opened and wrote nothing
}

// --opt=value and --opt value alike, -- before a name that looks like an option, and one
// clear line for an unknown option or a bad value.
TEST(Programs, OptionForms) {
    temp_dir dir;
    write_bytes(dir / "d.bin", sample_data(50));
    // Without a preceding --, this name must still be accepted as the value of --file although it
    // begins with a dash.
    write_bytes(dir / "-odd.bin", sample_data(50));
    struct form {
        std::string program;
        std::vector<std::string> args;
        int status;
        std::string err;  // the whole of standard error, or empty for any
    };
    // The order of the rows matters: the encoder rows make a.wav and -out.wav, which the restorer
    // rows then read. The rows that fail name outputs no later row depends on.
    for (const form& f : std::vector<form>{
             {"tolvane-encode", {"--rate=22050", "--leader", "1", "--file=d.bin", "a.wav"}, 0, ""},
             {"tolvane-encode", {"--leader=1", "--file", "d.bin", "--", "-out.wav"}, 0, ""},
             {"tolvane-encode", {"--leader", "1", "--file", "-odd.bin", "b.wav"}, 0, ""},
             {"tolvane-encode",
              {"--rate=12345", "--file", "d.bin", "c.wav"},
              1,
              "tolvane-encode: bad value for --rate: \"12345\" (44100, 22050 or 48000)\n"},
             {"tolvane-encode",
              {"--noise", "loud", "--file", "d.bin", "c.wav"},
              1,
              "tolvane-encode: bad value for --noise: \"loud\" (a number from -20 to 200)\n"},
             {"tolvane-encode",
              {"--bogus", "d.bin", "c.wav"},
              1,
              "tolvane-encode: unknown option --bogus (see --help)\n"},
             {"tolvane-encode",
              {"--file", "d.bin", "c.wav", "--leader"},
              1,
              "tolvane-encode: --leader needs a value (see --help)\n"},
             {"tolvane-prep", {"--rate=22050", "--channel=1", "a.wav", "p.wav"}, 0, ""},
             {"tolvane-prep", {"--", "-out.wav", "q.wav"}, 0, ""},
             {"tolvane-prep",
              {"--speed=9", "a.wav", "r.wav"},
              1,
              "tolvane-prep: bad value for --speed: \"9\" (a number from 0.5 to 2)\n"},
             {"tolvane-cas",
              {"list", "--", "--not-an-option.cas"},
              1,
              "tolvane-cas: cannot read --not-an-option.cas: No such file or directory\n"},
             {"tolvane-cas",
              {"--frobnicate", "list", "x.cas"},
              1,
              "tolvane-cas: unknown option --frobnicate (see --help)\n"},
         }) {
        const run_result r = run_program(binary(f.program), f.args, dir.path.string());
        EXPECT_EQ(r.status, f.status) << f.program << " " << f.args[0] << ": " << r.err;
        // Rows with an empty err are judged by their status alone, so a program may print messages
        // when it succeeds.
        if (!f.err.empty()) {
            EXPECT_EQ(r.err, f.err);
        }
    }
    EXPECT_TRUE(fs::exists(dir / "-out.wav"));
    EXPECT_TRUE(fs::exists(dir / "q.wav"));
}

// A man page as man shows it, split into its sections by their headings.
std::map<std::string, std::vector<std::string>> man_sections(const std::string& text) {
    std::map<std::string, std::vector<std::string>> sections;
    std::string heading;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // man indents the text and leaves headings at the left edge, so a line that starts without
        // a space opens a new section. The page's header and footer lines are taken for headings
        // as well, which does no harm as the tests look up sections by name.
        if (!line.empty() && line[0] != ' ') {
            heading = line;
            continue;
        }
        const size_t first = line.find_first_not_of(' ');
        // Drops blank lines and text before the first heading. The rest is stored without its
        // indent, so that it can be compared with lines from --help and the README.
        if (!heading.empty() && first != std::string::npos) {
            sections[heading].push_back(line.substr(first));
        }
    }
    return sections;
}

// Matches a line as a whole, not a part of one.
bool holds(const std::vector<std::string>& lines, const std::string& text) {
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

// Each page renders without a warning, with EXIT STATUS once, every usage line of --help as a
// line of its synopsis, every option listed in --help among its options, and examples that
// are the README's.
TEST(Packaging, ManPages) {
    if (::access("/usr/bin/man", X_OK) != 0) {
        GTEST_SKIP() << "man is not installed";
    }
    // The README is looked for two levels above the expected-results directory:
    // /src/tests/expected, for example, leads to /src/README.md.
    const std::string readme =
        read_text(fs::path(TOLVANE_EXPECTED_DIR).parent_path().parent_path() / "README.md");
    temp_dir dir;
    for (const std::string& p : programs) {
        const std::string page = std::string(TOLVANE_BINARY_DIR) + "/" + p + ".1.gz";
        // -l formats the given file instead of searching the installed pages, and --warnings sends
        // the formatter's complaints to standard error, which must therefore be empty.
        const run_result man = run_program("/usr/bin/man", {"--warnings", "-l", page}, dir.path);
        ASSERT_EQ(man.status, 0) << p << ": " << man.err;
        EXPECT_EQ(man.err, "") << p;
        // The companions' --help has a part titled like this, and the page has its own EXIT STATUS
        // section, so this spelling in the page would mean the text is there twice.
        EXPECT_EQ(man.out.find("Exit status"), std::string::npos) << p << ":\n" << man.out;
        size_t exit_status = 0;
        // The line ends on both sides make this match a heading alone on its line, not a mention
        // in the text.
        for (size_t at = man.out.find("\nEXIT STATUS\n"); at != std::string::npos;
             at = man.out.find("\nEXIT STATUS\n", at + 1)) {
            ++exit_status;
        }
        EXPECT_EQ(exit_status, 1u) << p;
        // Not const, because looking up a missing section with [] adds an empty one. The
        // references taken next stay valid through such additions, as a map does not move its
        // elements.
        auto sections = man_sections(man.out);
        const std::vector<std::string>& synopsis = sections["SYNOPSIS"];
        const std::vector<std::string>& options = sections["OPTIONS"];
        const run_result help = run_program(binary(p), {"--help"}, dir.path.string());
        std::istringstream lines(help.out + help.err);
        // True while the lines belong to the usage block, where further calls follow under the
        // first one and begin with the program's name. The first other line ends the block.
        bool usage = false;
        for (std::string line; std::getline(lines, line);) {
            const size_t first = line.find_first_not_of(' ');
            if (line.rfind("Usage: ", 0) == 0 ||
                (usage && first != std::string::npos && line.compare(first, p.size(), p) == 0)) {
                usage = true;
                // Cuts off "Usage: " or the indent, so that the call starts with the program's
                // name as it does in the synopsis.
                const std::string call = line.substr(line.find(p));
                EXPECT_TRUE(holds(synopsis, call)) << p << ": " << call;
                continue;
            }
            usage = false;
            // Option entries have a small indent; a dash further to the right belongs to a
            // description.
            if (first != std::string::npos && first <= 10 && line[first] == '-') {
                // Takes the word up to the next space. With no space left the count is far too
                // large, and substr stops at the end of the line.
                std::string option = line.substr(first, line.find(' ', first) - first);
                while (!option.empty() && std::strchr(",;.", option.back()) != nullptr) {
                    option.pop_back();  // a list of options in running text
                }
                // The option need only begin a line of the page, since its argument or a second
                // form may follow it there.
                EXPECT_TRUE(
                    std::any_of(options.begin(), options.end(),
                                [&](const std::string& o) { return o.rfind(option, 0) == 0; }))
                    << p << ": " << option;
            }
        }
        EXPECT_FALSE(synopsis.empty()) << p;
        EXPECT_FALSE(sections["EXAMPLES"].empty()) << p;
        for (const std::string& example : sections["EXAMPLES"]) {
            // Each example line must be in the README character for character, so an example has
            // to be changed in both places.
            EXPECT_NE(readme.find(example), std::string::npos) << p << ": " << example;
        }
    }
}

// cmake --install puts the programs, their man pages (gzipped), the README with its picture
// and the copyright file in their places.
TEST(Packaging, InstallIntoAPrefix) {
    temp_dir prefix;
    // Installs from the finished build tree, so the programs and pages must have been built
    // before; the scratch prefix keeps the system's directories out of it.
    const run_result r =
        run_program(TOLVANE_CMAKE, {"--install", TOLVANE_BINARY_DIR, "--prefix", prefix.path},
                    prefix.path.string());
    ASSERT_EQ(r.status, 0) << r.err;
    for (const std::string& p : programs) {
        EXPECT_EQ(::access((prefix / "bin" / p).c_str(), X_OK), 0) << p;
        EXPECT_TRUE(fs::exists(prefix.path / "share/man/man1" / (p + ".1.gz"))) << p;
    }
    for (const char* doc : {"README.md", "docs/report.png", "copyright", "changelog.gz"}) {
        EXPECT_TRUE(fs::exists(prefix.path / "share/doc/tolvane" / doc)) << doc;
    }
}

// The value of a variable in the build's CMake cache.
std::string cached(const std::string& name) {
    std::istringstream cache(read_text(fs::path(TOLVANE_BINARY_DIR) / "CMakeCache.txt"));
    for (std::string line; std::getline(cache, line);) {
        // A cache entry has the form NAME:TYPE=VALUE. The colon keeps a longer name with the same
        // beginning from matching, and cutting at the first = leaves any later one in the value.
        if (line.rfind(name + ":", 0) == 0) {
            return line.substr(line.find('=') + 1);
        }
    }
    // An unknown variable gives an empty string, so the maintainer comparison fails instead of
    // passing unnoticed.
    return "";
}

// cpack -G DEB makes tolvane_VERSION_ARCH.deb as Debian's own packages are: its control fields
// (maintainer, a summary and an extended description, the libraries it needs), stripped
// binaries that run from it unpacked into a scratch root, man pages and changelog gzipped
// with no name or time in them, and a machine-readable copyright file.
TEST(Packaging, DebianPackage) {
    if (::access("/usr/bin/dpkg-deb", X_OK) != 0) {
        GTEST_SKIP() << "dpkg-deb is not installed";
    }
    temp_dir out;
    // -B puts the package into the scratch directory, so a package from an earlier run cannot be
    // mistaken for this one.
    const run_result pack = run_program(
        TOLVANE_CPACK,
        {"-G", "DEB", "--config", std::string(TOLVANE_BINARY_DIR) + "/CPackConfig.cmake", "-B",
         out.path.string()},
        TOLVANE_BINARY_DIR);
    ASSERT_EQ(pack.status, 0) << pack.out << pack.err;
    std::string deb;
    for (const std::string& name : list_dir(out.path)) {
        // The architecture in the middle of the name depends on the machine, so only the start and
        // the end are checked. The length test keeps the subtraction from wrapping around on a
        // short name.
        if (name.rfind("tolvane_" + std::string(TOLVANE_VERSION) + "_", 0) == 0 &&
            name.size() > 4 && name.substr(name.size() - 4) == ".deb") {
            deb = (out / name).string();
        }
    }
    ASSERT_FALSE(deb.empty()) << pack.out;
    // Asked for a single field, dpkg-deb prints the value without its name but with a line end,
    // hence the line end added in the maintainer check.
    const auto field = [&](const std::string& name) {
        return run_program("/usr/bin/dpkg-deb", {"--field", deb, name}, out.path).out;
    };
    // Searched for, not compared, because the field may also hold version limits and other
    // libraries.
    EXPECT_NE(field("Depends").find("libsndfile1"), std::string::npos) << field("Depends");
    EXPECT_NE(field("Depends").find("libsamplerate0"), std::string::npos) << field("Depends");
    EXPECT_EQ(field("Maintainer"), cached("TOLVANE_MAINTAINER") + "\n");
    std::istringstream description(field("Description"));
    std::string summary;
    std::getline(description, summary);
    // The emptiness test comes first, as the other two look at characters of the string.
    EXPECT_TRUE(!summary.empty() && summary[0] != ' ' && summary.back() != '.') << summary;
    size_t extended = 0;
    // The lines after the summary must begin with a space and hold something more, so an empty
    // paragraph line needs a character of its own.
    for (std::string line; std::getline(description, line); ++extended) {
        EXPECT_TRUE(line.size() > 1 && line[0] == ' ' && line.size() <= 80) << line;
    }
    EXPECT_GE(extended, 3u);

    const std::string contents =
        run_program("/usr/bin/dpkg-deb", {"--contents", deb}, out.path).out;
    // Each entry of the listing ends with its path, so an uncompressed page would show as .1 right
    // before a line end.
    EXPECT_EQ(contents.find(".1\n"), std::string::npos) << contents;  // no page uncompressed
    temp_dir root;
    // -x only unpacks the files and installs nothing, so the test needs no special rights.
    ASSERT_EQ(run_program("/usr/bin/dpkg-deb", {"-x", deb, root.path.string()}, root.path).status,
              0);
    const fs::path doc = root.path / "usr/share/doc/tolvane";
    for (const char* file : {"README.md", "docs/report.png"}) {
        EXPECT_TRUE(fs::exists(doc / file)) << file;
    }
    const std::string copyright = read_text(doc / "copyright");
    // A leading line end ties a field to the start of a line; Format goes without one because it
    // may open the file.
    for (const char* line :
         {"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n",
          "\nFiles: *\n", "\nCopyright: 2026 Tolvane developers\n", "\nLicense: other\n"}) {
        EXPECT_NE(copyright.find(line), std::string::npos) << line;
    }
    std::vector<fs::path> gzipped = {doc / "changelog.gz"};
    for (const std::string& p : programs) {
        gzipped.push_back(root.path / "usr/share/man/man1" / (p + ".1.gz"));
        const std::string program = (root.path / "usr/bin" / p).string();
        const run_result v = run_program(program, {"--version"}, root.path);
        EXPECT_EQ(v.status, 0) << p;
        EXPECT_EQ(v.out, p + " " + TOLVANE_VERSION + "\n");
        if (::access("/usr/bin/readelf", X_OK) == 0) {
            const std::string sections =
                run_program("/usr/bin/readelf", {"-S", "-W", program}, root.path).out;
            // .symtab and .debug_ sections are what stripping removes. The dynamic symbols a
            // program needs at run time are in .dynsym, which this search does not match.
            EXPECT_EQ(sections.find(".symtab"), std::string::npos) << p;
            EXPECT_EQ(sections.find(".debug_"), std::string::npos) << p;
        }
    }
    // gzip -9n: best compression, no file name, no time stamp.
    for (const fs::path& file : gzipped) {
        ASSERT_TRUE(fs::exists(file)) << file;
        const std::vector<uint8_t> gz = read_bytes(file);
        // Stops here on a file too short for the 10-byte gzip header, before its bytes are read by
        // index.
        ASSERT_GT(gz.size(), 10u) << file;
        // The two identifying bytes joined: 0x1F << 8 | 0x8B = 0x1F8B.
        EXPECT_EQ(gz[0] << 8 | gz[1], 0x1F8B) << file;
        EXPECT_EQ(gz[3] & 0x08, 0) << file << ": holds a file name";
        // The four bytes of the time are joined with or, so the result is 0 only if each of them
        // is 0.
        EXPECT_EQ(gz[4] | gz[5] | gz[6] | gz[7], 0) << file << ": holds a time";
        EXPECT_EQ(gz[8], 2) << file << ": not gzip -9";
    }
}

}  // namespace
