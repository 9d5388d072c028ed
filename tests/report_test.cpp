// The report page: what it says against what was put on the tape, the converter's verdicts on
// the restored recording, and the page in a real browser.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <numbers>
#include <regex>

#include "run_program.h"
#include "tape_wav.h"
#include "test_files.h"

namespace {

struct page_record {
    int number;
    double start;
    bool ok;
};

std::string embedded_json(const std::string& page) {
    const std::string open = "<script type='application/json' id='tape-data'>";
    const size_t a = page.find(open);
    const size_t b = page.find("</script>", a);
    return a == std::string::npos || b == std::string::npos
               ? ""
               : page.substr(a + open.size(), b - a - open.size());
}

std::vector<page_record> records_of(const std::string& json) {
    std::vector<page_record> out;
    const std::regex record("\\{\"number\":(\\d+),\"start\":([0-9.]+),[^}]*\"ok\":(true|false)");
    for (auto it = std::sregex_iterator(json.begin(), json.end(), record);
         it != std::sregex_iterator(); ++it) {
        out.push_back({std::stoi((*it)[1]), std::stod((*it)[2]), (*it)[3] == "true"});
    }
    return out;
}

std::vector<std::pair<double, double>> speeds_of(const std::string& json) {
    std::vector<std::pair<double, double>> out;
    const std::string curve = json.substr(json.find("\"speed\":["));
    const std::regex point("\\[([0-9.]+),([0-9.]+)\\]");
    for (auto it = std::sregex_iterator(curve.begin(), curve.end(), point);
         it != std::sregex_iterator(); ++it) {
        out.emplace_back(std::stod((*it)[1]), std::stod((*it)[2]));
    }
    return out;
}

// A tape of 12 records with wow of 2 % at 1 Hz; a dropout spoils the third record.
struct Report : testing::Test {
    temp_dir dir;
    void SetUp() override {
        write_bytes(dir / "data.bin", sample_data(1400, 31));
        const run_result r =
            run_program(tool_binary("tolvane-encode"),
                        {"--bits", "16", "--leader", "3", "--gap", "0.25", "--noise", "12", "--wow",
                         "0.02,1", "--dropout", "9.0,30,0", "--file", "data.bin", "tape.wav"},
                        dir.path.string());
        ASSERT_EQ(r.status, 0) << r.err;
    }
    run_result prep(const std::vector<std::string>& args) {
        return run_program(tool_binary("tolvane-prep"), args, dir.path.string());
    }
};

TEST_F(Report, ShowsWhatIsOnTheTapeAndAgreesWithTheConverter) {
    const run_result r = prep({"tape.wav", "ready.wav", "--report", "tape.html"});
    EXPECT_EQ(r.status, 2) << r.err;  // a bad record
    const std::string page = read_text(dir / "tape.html");
    ASSERT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_EQ(page.find("http"), page.find("http://www.w3.org/2000/svg"));  // nothing fetched
    const std::string json = embedded_json(page);
    const std::vector<page_record> records = records_of(json);
    ASSERT_EQ(records.size(), 12u) << json.substr(0, 400);
    // Record k starts after the 3 s leader and k records of 2.2 s with their 0.25 s gaps,
    // played at the speed of the wow; only the third is bad.
    for (const page_record& p : records) {
        EXPECT_NEAR(p.start, 3.0 + (p.number - 1) * 2.45, 0.05) << p.number;
        EXPECT_EQ(p.ok, p.number != 3) << p.number;
    }
    const auto speeds = speeds_of(json);
    ASSERT_GT(speeds.size(), 100u);
    for (const auto& [t, s] : speeds) {
        if (t > 3) {
            EXPECT_NEAR(s, 1 + 0.02 * std::sin(2 * std::numbers::pi * t), 0.006) << t;
        }
    }
    // The converter finds the same records with the same verdicts in the restored recording.
    ASSERT_EQ(run_program(tolvane_binary(), {"ready.wav"}, dir.path.string()).status, 0);
    const std::string hex = read_text(dir / "ready.hex");
    std::vector<bool> verdicts;
    for (size_t at = hex.find('\n'); at != std::string::npos && at + 1 < hex.size();
         at = hex.find('\n', at + 1)) {
        const size_t end = hex.find('\n', at + 1);
        const std::string line = hex.substr(at + 1, end - at - 1);
        verdicts.push_back(line.size() > 2 && line.substr(line.size() - 2) == "ok");
    }
    ASSERT_EQ(verdicts.size(), records.size()) << hex;
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(verdicts[i], records[i].ok) << "record " << i + 1;
    }
    // The bad record gets its close view; with --close-views every record does.
    EXPECT_NE(page.find("class='close-view' data-record='3'"), std::string::npos);
    EXPECT_EQ(page.find("class='close-view' data-record='1'"), std::string::npos);
    ASSERT_EQ(prep({"tape.wav", "--report", "all.html", "--close-views"}).status, 2);
    EXPECT_NE(read_text(dir / "all.html").find("class='close-view' data-record='1'"),
              std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "all.wav"));
}

TEST_F(Report, BadPathIsToldBeforeTheWork) {
    const run_result r = prep({"tape.wav", "ready.wav", "--report", "no-dir/tape.html"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tolvane-prep: cannot write no-dir/tape.html: No such file or directory\n");
    EXPECT_EQ(list_dir(dir.path), (std::vector<std::string>{"data.bin", "tape.wav"}));
}

// A file name with the page's own markup in it: shown as text, and read back exactly from the
// embedded data, whose element it cannot end.
TEST_F(Report, AFileNameStaysText) {
    const std::string name = "side <!--<script><b>\"A\" & 'B' \xC3\xA9.wav";
    fs::copy_file(dir / "tape.wav", dir / name);
    ASSERT_EQ(prep({name, "--report", "tape.html"}).status, 2);
    const std::string page = read_text(dir / "tape.html");
    EXPECT_NE(embedded_json(page).find("\"file\":\"side \\u003c!--\\u003cscript\\u003e\\u003cb"
                                       "\\u003e\\\"A\\\" \\u0026 'B' \xC3\xA9.wav\""),
              std::string::npos)
        << embedded_json(page).substr(0, 200);
    EXPECT_NE(page.find("<h1>side &lt;!--&lt;script&gt;&lt;b&gt;&quot;A&quot; &amp; &#39;B&#39; "),
              std::string::npos);
    for (const char* markup : {"<!--", "<script>"}) {
        EXPECT_EQ(page.find(markup), std::string::npos) << markup;
    }
}

// Headless Chromium draws the page: every record block and table row is there, and the
// screenshot is a picture of the size asked for.
TEST_F(Report, RendersInARealBrowser) {
    if (::access("/usr/bin/chromium", X_OK) != 0) {
        GTEST_SKIP() << "chromium is not installed (scripts/ensure-packages installs it)";
    }
    ASSERT_EQ(prep({"tape.wav", "--report", "tape.html"}).status, 2);
    std::vector<std::string> args = {"--headless",
                                     "--disable-gpu",
                                     "--disable-quic",
                                     "--no-first-run",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--user-data-dir=" + (dir / "profile").string()};
    if (::geteuid() == 0) {
        args.push_back("--no-sandbox");  // Chromium will not start as root otherwise
    }
    const std::string url = "file://" + (dir / "tape.html").string();
    std::vector<std::string> dump = args;
    dump.insert(dump.end(), {"--dump-dom", url});
    const run_result dom = run_program("/usr/bin/chromium", dump, dir.path.string());
    ASSERT_EQ(dom.status, 0) << dom.err;
    const auto count = [&](const std::string& what) {
        size_t n = 0;
        for (size_t at = dom.out.find(what); at != std::string::npos;
             at = dom.out.find(what, at + 1)) {
            ++n;
        }
        return n;
    };
    EXPECT_EQ(count("class=\"record good\""), 11u);
    EXPECT_EQ(count("class=\"record bad\""), 1u);
    EXPECT_EQ(count("<tr class=\"good\">") + count("<tr class=\"bad\">"), 12u);
    std::vector<std::string> shot = args;
    shot.insert(shot.end(),
                {"--window-size=1160,1400", "--screenshot=" + (dir / "tape.png").string(), url});
    ASSERT_EQ(run_program("/usr/bin/chromium", shot, dir.path.string()).status, 0);
    const std::vector<uint8_t> png = read_bytes(dir / "tape.png");
    ASSERT_GT(png.size(), 24u);
    const auto be32 = [&](size_t at) {
        return png[at] << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
    };
    EXPECT_EQ(be32(16), 1160);
    EXPECT_EQ(be32(20), 1400);
    EXPECT_GT(png.size(), 30000u);  // a blank page of that size compresses to a few KB
}

}  // namespace
