// The report page: what it says against what was put on the tape, the converter's verdicts on
// the restored recording, and the page in a real browser.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <sstream>

#include "report.h"
#include "run_program.h"
#include "sound_file.h"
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

// Read by hand rather than with <regex>, whose inlined code GCC warns about in optimised builds.
std::vector<page_record> records_of(const std::string& json) {
    std::vector<page_record> out;
    const std::string key = "{\"number\":";
    for (size_t at = json.find(key); at != std::string::npos; at = json.find(key, at + 1)) {
        const std::string record = json.substr(at, json.find('}', at) - at);
        const size_t start = record.find("\"start\":");
        if (start == std::string::npos) {
            continue;
        }
        out.push_back({std::stoi(record.substr(key.size())), std::stod(record.substr(start + 8)),
                       record.find("\"ok\":true") != std::string::npos});
    }
    return out;
}

// The speed curve's [seconds,speed] pairs; it is the last member of the data.
std::vector<std::pair<double, double>> speeds_of(const std::string& json) {
    std::vector<std::pair<double, double>> out;
    const size_t curve = json.find("\"speed\":[");
    if (curve == std::string::npos) {
        return out;
    }
    for (size_t at = json.find('[', curve + 9); at != std::string::npos;
         at = json.find('[', at + 1)) {
        const size_t comma = json.find(',', at);
        out.emplace_back(std::stod(json.substr(at + 1)), std::stod(json.substr(comma + 1)));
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

// A recording of noise alone: the page says no records were found and that the speed was not
// measured, with no speed line drawn for it.
TEST(ReportPage, NoiseAloneHasNoRecordsAndNoSpeed) {
    temp_dir dir;
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0, 0.1f);
    std::vector<float> samples(44100 * 4);
    for (float& s : samples) {
        s = noise(random);
    }
    write_sound(dir / "noise.wav", {samples}, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const run_result r = run_program(tool_binary("tolvane-prep"),
                                     {"noise.wav", "--report", "noise.html"}, dir.path.string());
    ASSERT_NE(r.status, 1) << r.err;
    const std::string page = read_text(dir / "noise.html");
    EXPECT_NE(page.find("No records were found"), std::string::npos);
    EXPECT_EQ(page.find("<table id='records'"), std::string::npos);
    EXPECT_NE(page.find("speed not measured"), std::string::npos);
    EXPECT_NE(page.find("id='no-speed'"), std::string::npos);
    EXPECT_EQ(page.find("<polyline id='speed'"), std::string::npos);
    EXPECT_NE(r.err.find("speed not measured"), std::string::npos) << r.err;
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
    // No label on the time line overlaps another: the page, with a script added that writes
    // down the box the browser drew each label in.
    write_text(dir / "boxes.html",
               read_text(dir / "tape.html") +
                   "<script>const out = [];"
                   "for (const t of document.querySelectorAll('#timeline text')) {"
                   "  const b = t.getBBox();"
                   "  out.push([b.x, b.y, b.width, b.height, t.textContent].join(' '));"
                   "}"
                   "const pre = document.createElement('pre');"
                   "pre.id = 'boxes';"
                   "pre.textContent = out.join('\\n');"
                   "document.body.appendChild(pre);</script>");
    std::vector<std::string> boxes_dump = args;
    boxes_dump.insert(boxes_dump.end(), {"--dump-dom", "file://" + (dir / "boxes.html").string()});
    const run_result drawn = run_program("/usr/bin/chromium", boxes_dump, dir.path.string());
    ASSERT_EQ(drawn.status, 0) << drawn.err;
    struct box {
        double x, y, w, h;
        std::string text;
    };
    std::vector<box> boxes;
    const size_t from = drawn.out.find("<pre id=\"boxes\">");
    ASSERT_NE(from, std::string::npos);
    std::istringstream lines(
        drawn.out.substr(from + 16, drawn.out.find("</pre>", from) - from - 16));
    for (std::string line; std::getline(lines, line);) {
        box b;
        std::istringstream fields(line);
        fields >> b.x >> b.y >> b.w >> b.h;
        std::getline(fields >> std::ws, b.text);
        boxes.push_back(b);
    }
    ASSERT_GT(boxes.size(), 20u);
    EXPECT_TRUE(
        std::any_of(boxes.begin(), boxes.end(), [](const box& b) { return b.text == "speed"; }));
    for (size_t i = 0; i < boxes.size(); ++i) {
        for (size_t k = i + 1; k < boxes.size(); ++k) {
            const box& a = boxes[i];
            const box& b = boxes[k];
            EXPECT_FALSE(a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h)
                << "\"" << a.text << "\" and \"" << b.text << "\" overlap";
        }
    }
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

// What the page says of tapes the end-to-end tests cannot make quickly: none of its records
// found and the speed never measured, two hours long, far too slow, values that round to zero
// from below.
TEST(ReportPage, SaysWhatItKnowsAndNoMore) {
    struct page_case {
        const char* name;
        double seconds;
        bool speed_measured;
        speed_summary speed;
        double snr_db;
        std::vector<double> record_snr_db;  // a record for each
        std::vector<std::string> shown;
        std::vector<std::string> not_shown;
        std::string decision = "";  // how each record was decided
    };
    const std::vector<page_case> cases = {
        {"no records, speed never measured",
         30,
         false,
         {},
         std::nan(""),
         {},
         {"id='no-records'>No records were found", "id='no-speed'", "speed not measured",
          "\"speed\":[]"},
         {"<table id='records'", "<polyline id='speed'"}},
        {"two hours",
         7398.4,
         true,
         {1.002, 0.998, 1.006},
         12,
         {12},
         {"; 2:03:18 (7398.4 s)", ">2:00:00</text>", ">1:00:00</text>", "time (h:min:s)"},
         {"123:18", ">120:00<", "time (min:s)"}},
        {"slow tape: no 0 % tick crowding the top one",
         60,
         true,
         {0.84, 0.83, 0.85},
         20,
         {20},
         {">+1.0%</text>", ">-16.0%</text>"},
         {">+0.0%</text>"}},
        {"just below zero",
         60,
         true,
         {0.99996, 0.9999, 1.0004},
         -0.3,
         {-0.4},
         {"speed +0.0% (+0.0% to +0.0%)", "SNR about 0 dB", "<td>0 dB</td>"},
         {"-0 dB", "-0.0%"}},
        {"decided by another reading than the first",
         60,
         true,
         {1, 1, 1},
         12,
         {12},
         {"<th>decided</th>",
          "<td>decided by energy; phase disagreed in 3 bits (checksum bad)</td>",
          "\"decided\":\"decided by energy; phase disagreed in 3 bits (checksum bad)\""},
         {},
         "decided by energy; phase disagreed in 3 bits (checksum bad)"},
    };
    for (const page_case& c : cases) {
        std::vector<record_summary> records(c.record_snr_db.size());
        for (size_t i = 0; i < records.size(); ++i) {
            records[i].start = 10.0 * static_cast<double>(i + 1);
            records[i].end = records[i].start + 2.2;
            records[i].baud = 600;
            records[i].bytes = std::vector<uint8_t>(132, 0x55);
            records[i].checksum_ok = true;
            records[i].decision = c.decision;
        }
        const std::vector<tape_segment> segments;
        const std::vector<float> envelope(static_cast<size_t>(c.seconds * 100), 0.5f);
        // The tracker's curve whether measured or not: flat at 1 when it never was.
        std::vector<speed_reading> curve;
        for (double t = 0; t < c.seconds; t += 1) {
            curve.push_back({t, c.speed_measured ? c.speed.mean : 1.0});
        }
        report_input in;
        in.file = "tape.wav";
        in.format = "16-bit mono 44100 Hz";
        in.channel = "mono";
        in.seconds = c.seconds;
        in.speed = c.speed;
        in.speed_measured = c.speed_measured;
        in.snr_db = c.snr_db;
        in.records = &records;
        in.segments = &segments;
        in.envelope = &envelope;
        in.speed_curve = &curve;
        in.record_snr_db = c.record_snr_db;
        const std::string page = render_report(in);
        for (const std::string& text : c.shown) {
            EXPECT_NE(page.find(text), std::string::npos) << c.name << ": " << text;
        }
        for (const std::string& text : c.not_shown) {
            EXPECT_EQ(page.find(text), std::string::npos) << c.name << ": " << text;
        }
    }
}

}  // namespace
