/*
 * Draws what a run found as one HTML page, returned as a string: a summary, a timeline of the
 * whole tape, a table of records, close views around weakest bits, and the figures again as JSON.
 * `render_report` joins the parts, each made by a function that reads the input and returns
 * markup; they share only the layout's constants. One `time_axis` turns seconds into horizontal
 * positions for level, tape and speed alike, so that the three line up. The records, segments and
 * envelope must be set; the speed curve is read only if the speed was measured.
 */
#include "report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "display_text.h"
#include "html_text.h"
#include "text_escape.h"

namespace {

// The page's layout, in SVG units (pixels on screen).
constexpr double page_width = 1100;
constexpr double margin_left = 60;
// 1100 - 60 - 20 = 1020 pixels: the left margin holds the labels, the 20 on the right stay free.
constexpr double plot_width = page_width - margin_left - 20;
constexpr double level_height = 120;
constexpr double blocks_height = 34;
constexpr double speed_height = 90;
// At most this many points per curve, however long the tape: the page stays quick.
constexpr size_t most_points = 2000;

// The selectors `tr.bad` and `.legend` rely on the class names that `record_table` and `legend`
// write.
const char* const style =
    "body{font:14px/1.4 sans-serif;margin:24px;color:#222}"
    "h1{font-size:20px;margin:0 0 8px}h2{font-size:16px;margin:24px 0 6px}"
    "table{border-collapse:collapse}td,th{padding:2px 8px;text-align:right;"
    "border-bottom:1px solid #ddd}th{background:#f4f4f4}"
    "tr.bad td{background:#fde2e2}.legend span{display:inline-block;width:12px;height:12px;"
    "margin:0 4px 0 14px;vertical-align:-1px}"
    "svg text{font:11px sans-serif;fill:#444}"
    "@media print{body{margin:0}}";

// `format` must take exactly one double; text beyond 63 characters is cut off.
std::string fmt(const char* format, double a) {
    char text[64];
    std::snprintf(text, sizeof text, format, a);
    return text;
}

// Text shown on the page: control characters and bytes outside ASCII as \xNN, as everywhere
// the programs show a file's name.
std::string html(const std::string& text) {
    // The HTML escape comes last, so that it also covers whatever the first escape has written.
    return html_escape(escaped(text));
}

// JSON keeps only what a reader needs; its strings read back exactly.
std::string json_text(const std::string& text) {
    return script_json_string(text);
}

struct time_axis {
    double seconds;
    // On a tape of 600 s, t = 300 lies at 60 + 1020 * 300 / 600 = 570. The lower bound on the
    // length keeps a recording of no length from dividing zero by zero.
    double x(double t) const { return margin_left + plot_width * t / std::max(seconds, 1e-9); }
};

// Ticks at a round step that gives about ten of them.
std::string time_ticks(const time_axis& axis, double top, double bottom) {
    const double steps[] = {1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800};
    double step = 3600;
    // The steps must stay in rising order, since the first that fits in at most 12 intervals wins:
    // 600 s gives 20 intervals at 30 s and 10 at 60 s, so 60 is taken. Beyond 12 * 1800 s, six
    // hours, the hour stays.
    for (const double s : steps) {
        if (axis.seconds / s <= 12) {
            step = s;
            break;
        }
    }
    std::string svg;
    for (double t = 0; t <= axis.seconds; t += step) {
        const double x = axis.x(t);
        svg += "<line x1='" + fmt("%.1f", x) + "' y1='" + fmt("%.1f", top) + "' x2='" +
               fmt("%.1f", x) + "' y2='" + fmt("%.1f", bottom) + "' stroke='#e4e4e4'/>";
        svg += "<text x='" + fmt("%.1f", x) + "' y='" + fmt("%.1f", bottom + 18) +
               "' text-anchor='middle'>" + clock_time(t) + "</text>";
    }
    return svg;
}

// The speed curve on its axis between `top` and `bottom`, with ticks at its range and at 0 %.
std::string speed_plot(const time_axis& axis, const std::vector<speed_reading>& curve, double top,
                       double bottom) {
    std::string svg;
    // The range begins at 1 % either side of nominal and only widens. A perfectly steady or empty
    // curve thus never divides by zero in `y`, tiny wobbles are not blown up to full height, and
    // 1.0 lies strictly inside.
    double low = 0.99, high = 1.01;
    for (const speed_reading& p : curve) {
        low = std::min(low, p.speed);
        high = std::max(high, p.speed);
    }
    // SVG's y grows downwards, so the lowest speed lands on `bottom` and the highest on `top`.
    const auto y = [&](double s) { return bottom - (bottom - top) * (s - low) / (high - low); };
    for (const double s : {low, 1.0, high}) {
        // The 0 % tick is left out where its label would run into a neighbour's. On an axis 90
        // pixels high from 0.99 to 1.10, it would be 90 * 0.01 / 0.11, about 8 pixels, above the
        // lowest.
        if (s == 1.0 && std::min(y(low) - y(1.0), y(1.0) - y(high)) < 12) {
            continue;
        }
        svg += "<line x1='" + fmt("%.1f", margin_left) + "' y1='" + fmt("%.1f", y(s)) + "' x2='" +
               fmt("%.1f", margin_left + plot_width) + "' y2='" + fmt("%.1f", y(s)) +
               "' stroke='#ddd'/><text x='" + fmt("%.1f", margin_left - 4) + "' y='" +
               fmt("%.1f", y(s) + 4) + "' text-anchor='end'>" + speed_percent(s) + "</text>";
    }
    // Rounded up, to keep within the limit: 4001 readings give a step of 3 and 1334 points, where
    // rounding down would give a step of 2 and 2001 points.
    const size_t step = std::max<size_t>(1, (curve.size() + most_points - 1) / most_points);
    std::string points;
    for (size_t i = 0; i < curve.size(); i += step) {
        points +=
            fmt("%.1f", axis.x(curve[i].seconds)) + "," + fmt("%.1f", y(curve[i].speed)) + " ";
    }
    svg += "<polyline id='speed' points='" + points +
           "' fill='none' stroke='#8a4fbf' stroke-width='1.2'/>";
    return svg;
}

// Three bands stacked over one time axis, each placed from the one above: level from 10 to 130,
// tape blocks from 138, speed from 198 to 288. The 38 pixels added below hold the tick labels (at
// +18) and the axis caption (at +32).
std::string timeline(const report_input& in) {
    const time_axis axis{in.seconds};
    const double top = 10;
    const double level_bottom = top + level_height;
    const double blocks_top = level_bottom + 8;
    const double speed_top = blocks_top + blocks_height + 26;
    const double speed_bottom = speed_top + speed_height;
    std::string svg = "<svg id='timeline' xmlns='http://www.w3.org/2000/svg' width='" +
                      fmt("%.0f", page_width) + "' height='" + fmt("%.0f", speed_bottom + 38) +
                      "' role='img' aria-label='the whole tape'>";
    // Drawn first, since SVG paints in document order: the grid lines lie behind everything that
    // follows.
    svg += time_ticks(axis, top, speed_bottom);
    // The level: an envelope, decimated to at most most_points columns.
    const std::vector<float>& env = *in.envelope;
    // Heights are relative to the tape's loudest moment, not to full scale; the tiny starting
    // value keeps a silent tape from dividing by zero.
    float loudest = 1e-9f;
    for (const float v : env) {
        loudest = std::max(loudest, v);
    }
    const size_t per = std::max<size_t>(1, (env.size() + most_points - 1) / most_points);
    std::string path = "M" + fmt("%.1f", axis.x(0)) + "," + fmt("%.1f", level_bottom);
    for (size_t i = 0; i < env.size(); i += per) {
        // Each column shows the loudest of its `per` values rather than one picked out, so that a
        // short burst survives the thinning.
        float v = 0;
        for (size_t k = i; k < std::min(env.size(), i + per); ++k) {
            v = std::max(v, env[k]);
        }
        path += "L" + fmt("%.1f", axis.x(static_cast<double>(i) * in.envelope_seconds)) + "," +
                fmt("%.1f", level_bottom - level_height * v / loudest);
    }
    // Back down to the base line at the envelope's end, so that closing the path runs along the
    // bottom and the fill covers just the area under the curve.
    path += "L" + fmt("%.1f", axis.x(static_cast<double>(env.size()) * in.envelope_seconds)) + "," +
            fmt("%.1f", level_bottom) + "Z";
    svg += "<path d='" + path + "' fill='#9db8d9' stroke='#5b7fae' stroke-width='0.6'/>";
    svg += "<text x='4' y='" + fmt("%.1f", top + 10) + "'>level</text>";
    // What the tape holds where: tone, records (numbered, by verdict), other signal.
    for (const tape_segment& s : *in.segments) {
        // Records are drawn below from their own list, which has the checksum and the number that
        // a segment is not asked for here.
        if (s.what == tape_segment::kind::record) {
            continue;
        }
        // Segments count in samples and are divided by the rate; the records' start and end
        // further down are already seconds.
        const double x0 = axis.x(static_cast<double>(s.start) / in.rate);
        const double x1 = axis.x(static_cast<double>(s.end) / in.rate);
        svg += "<rect class='" +
               std::string(s.what == tape_segment::kind::tone ? "tone" : "other") + "' x='" +
               fmt("%.2f", x0) + "' y='" + fmt("%.1f", blocks_top + 10) + "' width='" +
               fmt("%.2f", std::max(0.5, x1 - x0)) + "' height='14' fill='" +
               (s.what == tape_segment::kind::tone ? "#cfe3f7" : "#d9d9d9") + "'/>";
    }
    const auto& records = *in.records;
    for (size_t i = 0; i < records.size(); ++i) {
        const record_summary& r = records[i];
        const double x0 = axis.x(r.start);
        const double x1 = axis.x(r.end);
        // At least a pixel wide, so that a short record on a long tape can still be seen. At 26
        // pixels high from +4 it shares its centre line, +17, with the 14 pixel blocks from +10.
        svg += "<rect class='record " + std::string(r.checksum_ok ? "good" : "bad") +
               "' data-record='" + std::to_string(i + 1) + "' x='" + fmt("%.2f", x0) + "' y='" +
               fmt("%.1f", blocks_top + 4) + "' width='" + fmt("%.2f", std::max(1.0, x1 - x0)) +
               "' height='26' fill='" + (r.checksum_ok ? "#3c9a4f" : "#d33a2c") +
               "'><title>record " + std::to_string(i + 1) + " at " + fmt("%.2f s", r.start) +
               (r.checksum_ok ? ", checksum ok" : ", checksum bad") + "</title></rect>";
        // The number is written only where it has room. On a tape of 600 s a second is 1.7 pixels,
        // so a record needs a little over 8 s; the tooltip names the shorter ones.
        if (x1 - x0 > 14) {
            svg += "<text x='" + fmt("%.1f", (x0 + x1) / 2) + "' y='" +
                   fmt("%.1f", blocks_top + 21) + "' text-anchor='middle' style='fill:#fff'>" +
                   std::to_string(i + 1) + "</text>";
        }
    }
    svg += "<text x='4' y='" + fmt("%.1f", blocks_top + 21) + "'>tape</text>";
    // The speed, on its own axis below, over the same time; its label above the axis, clear
    // of the top tick's.
    svg += "<text x='4' y='" + fmt("%.1f", speed_top - 12) + "'>speed</text>";
    if (in.speed_measured) {
        svg += speed_plot(axis, *in.speed_curve, speed_top, speed_bottom);
    } else {
        svg += "<text id='no-speed' x='" + fmt("%.1f", margin_left + plot_width / 2) + "' y='" +
               fmt("%.1f", (speed_top + speed_bottom) / 2 + 4) +
               "' text-anchor='middle'>speed not measured</text>";
    }
    svg += "<text x='" + fmt("%.1f", margin_left + plot_width) + "' y='" +
           fmt("%.1f", speed_bottom + 32) + "' text-anchor='end'>time (" +
           (in.seconds >= 3600 ? "h:min:s" : "min:s") + ")</text>";
    return svg + "</svg>";
}

// The colours repeat the fills that `timeline` gives its blocks: change them in both places.
const char* const legend =
    "<p class='legend'>Tape:<span style='background:#3c9a4f'></span>record, checksum ok"
    "<span style='background:#d33a2c'></span>record, checksum bad"
    "<span style='background:#cfe3f7'></span>leader or gap tone"
    "<span style='background:#d9d9d9'></span>noise, silence or another signal."
    " Speed: 0 % is the nominal speed; above it the tape played fast.</p>";

// The record's third byte in hex, or "-" if it has fewer than three. Neither form needs escaping,
// so the table and the JSON both take it as it is.
std::string control_byte(const record_summary& r) {
    if (r.bytes.size() < 3) {
        return "-";
    }
    char text[8];
    std::snprintf(text, sizeof text, "%02X", r.bytes[2]);
    return text;
}

std::string record_table(const report_input& in) {
    if (in.records->empty()) {
        return "<p id='no-records'>No records were found on this recording.</p>";
    }
    std::string t =
        "<table id='records'><tr><th>record</th><th>start</th><th>gap before</th><th>baud</th>"
        "<th>length</th><th>control</th><th>checksum</th><th>weakest bit</th><th>SNR</th>"
        "<th>decided</th></tr>";
    const auto& records = *in.records;
    for (size_t i = 0; i < records.size(); ++i) {
        const record_summary& r = records[i];
        // Read without a check of the length: the list must hold an entry for every record, NaN
        // where the SNR is unknown, which the table shows as "-".
        const double snr = in.record_snr_db[i];
        t += std::string("<tr class='") + (r.checksum_ok ? "good" : "bad") + "'><td>" +
             std::to_string(i + 1) + "</td><td>" + fmt("%.3f s", r.start) + "</td><td>" +
             fmt("%.0f ms", r.gap * 1000) + "</td><td>" + fmt("%.1f", r.baud) + "</td><td>" +
             std::to_string(r.bytes.size()) + "</td><td>" + control_byte(r) + "</td><td>" +
             (r.checksum_ok ? "ok" : "bad") + "</td><td>" + fmt("%.2f", r.weakest) + "</td><td>" +
             (std::isnan(snr) ? std::string("-") : decibels(snr)) + "</td><td>" + html(r.decision) +
             "</td></tr>";
    }
    return t + "</table>";
}

// The signal around a record's weakest bit, with the cells and the decisions drawn on it.
std::string close_view_svg(const report_input& in, size_t index) {
    // A record without held samples gives no drawing; `render_report` still writes its heading.
    const close_view& v = (*in.records)[index].view;
    if (v.samples.empty()) {
        return "";
    }
    const double width = page_width, height = 190, mid = 105, scale = 70;
    float peak = 1e-9f;
    // The curve is scaled to its own peak, which reaches 70 pixels from the middle line: it stays
    // between 35 and 175, clear of the row of bits at 8 to 24.
    for (const float s : v.samples) {
        peak = std::max(peak, std::fabs(s));
    }
    const double n = static_cast<double>(v.samples.size());
    // Takes a sample's number in the whole recording, as the cells have it, and not an index into
    // `samples`: `first` is subtracted here.
    const auto x = [&](double sample) {
        return margin_left + plot_width * (sample - static_cast<double>(v.first)) / n;
    };
    std::string svg = "<svg class='close-view' data-record='" + std::to_string(index + 1) +
                      "' xmlns='http://www.w3.org/2000/svg' width='" + fmt("%.0f", width) +
                      "' height='" + fmt("%.0f", height) + "'>";
    for (size_t c = 0; c < v.cells.size(); ++c) {
        const double x0 = x(static_cast<double>(v.cells[c]));
        const double right = margin_left + plot_width;
        // A cell ends where the next begins. The last has none and is given the width of the one
        // before, cut at the plot's edge: cells beginning at 400 and 480 end at 480 and 560. A
        // lone cell is measured against itself, comes out with no width and is drawn one pixel
        // wide.
        const double x1 =
            std::min(right, c + 1 < v.cells.size()
                                ? x(static_cast<double>(v.cells[c + 1]))
                                : x0 + (x0 - x(static_cast<double>(v.cells[c > 0 ? c - 1 : c]))));
        const bool weakest = v.cells[c] == v.weakest;
        // The opacity runs from 0.35 for a margin of 0, so that the least sure bit can still be
        // seen, to 1 for a margin of 1. `bits` and `margins` are read by the cell's index and must
        // be as long as `cells`.
        svg += "<rect x='" + fmt("%.1f", x0) + "' y='8' width='" +
               fmt("%.1f", std::max(1.0, x1 - x0)) + "' height='16' fill='" +
               (v.bits[c] ? "#5b7fae" : "#e0a040") + "' opacity='" +
               fmt("%.2f", 0.35 + 0.65 * v.margins[c]) + "'" +
               (weakest ? " stroke='#d33a2c' stroke-width='2'" : "") + "/>";
        svg += "<text x='" + fmt("%.1f", (x0 + x1) / 2) +
               "' y='20' text-anchor='middle' "
               "style='fill:#fff'>" +
               (v.bits[c] ? "1" : "0") + "</text>";
        svg += "<line x1='" + fmt("%.1f", x0) + "' y1='28' x2='" + fmt("%.1f", x0) + "' y2='" +
               fmt("%.1f", height - 14) + "' stroke='#ccc'/>";
    }
    const size_t step = std::max<size_t>(1, v.samples.size() / most_points);
    std::string points;
    for (size_t i = 0; i < v.samples.size(); i += step) {
        points += fmt("%.1f", x(static_cast<double>(v.first + i))) + "," +
                  fmt("%.1f", mid - scale * v.samples[i] / peak) + " ";
    }
    svg += "<polyline points='" + points + "' fill='none' stroke='#333' stroke-width='0.8'/>";
    svg += "<text x='4' y='20'>bits</text><text x='4' y='" + fmt("%.1f", mid) +
           "'>signal</text><text x='" + fmt("%.1f", margin_left + plot_width) + "' y='" +
           fmt("%.1f", height - 2) + "' text-anchor='end'>" +
           fmt("%.3f s", static_cast<double>(v.first) / in.rate) + " to " +
           fmt("%.3f s", (static_cast<double>(v.first) + n) / in.rate) + "</text>";
    return svg + "</svg>";
}

// The page's figures for programs to read. The speed is thinned by the same step as in
// `speed_plot`, so the data hold the very points that are drawn.
std::string embedded_data(const report_input& in) {
    std::string j = "{\"file\":" + json_text(in.file) + ",\"seconds\":" + fmt("%.3f", in.seconds) +
                    ",\"records\":[";
    const auto& records = *in.records;
    for (size_t i = 0; i < records.size(); ++i) {
        const record_summary& r = records[i];
        // The `std::string` is needed: without it the first + would try to add two character
        // pointers.
        j += std::string(i ? "," : "") + "{\"number\":" + std::to_string(i + 1) +
             ",\"start\":" + fmt("%.4f", r.start) + ",\"end\":" + fmt("%.4f", r.end) +
             ",\"gap\":" + fmt("%.4f", r.gap) + ",\"baud\":" + fmt("%.2f", r.baud) +
             ",\"length\":" + std::to_string(r.bytes.size()) + ",\"control\":\"" + control_byte(r) +
             "\"" + ",\"ok\":" + (r.checksum_ok ? "true" : "false") +
             ",\"weakest\":" + fmt("%.3f", r.weakest) + ",\"decided\":" + json_text(r.decision) +
             "}";
    }
    j += "],\"speed\":[";
    // A speed never measured has no curve: the tracker only assumed it.
    static const std::vector<speed_reading> none;
    const auto& curve = in.speed_measured ? *in.speed_curve : none;
    const size_t step = std::max<size_t>(1, (curve.size() + most_points - 1) / most_points);
    for (size_t i = 0; i < curve.size(); i += step) {
        j += std::string(i ? "," : "") + "[" + fmt("%.3f", curve[i].seconds) + "," +
             fmt("%.5f", curve[i].speed) + "]";
    }
    return j + "]}";
}

}  // namespace

std::string render_report(const report_input& in) {
    const auto& records = *in.records;
    const auto good = static_cast<size_t>(
        std::count_if(records.begin(), records.end(), [](const auto& r) { return r.checksum_ok; }));
    std::string page =
        "<!DOCTYPE html><html lang='en'><head><meta charset='utf-8'><title>Tape report: " +
        html(in.file) + "</title><style>" + style + "</style></head><body>";
    page += "<h1>" + html(in.file) + "</h1><p id='summary'>" + html(in.format) + "; " +
            clock_time(in.seconds) + " (" + fmt("%.1f s", in.seconds) + "); " + html(in.channel) +
            "; speed " +
            (in.speed_measured ? speed_percent(in.speed.mean) + " (" + speed_percent(in.speed.low) +
                                     " to " + speed_percent(in.speed.high) + ")"
                               : std::string("not measured")) +
            "; SNR " +
            (std::isnan(in.snr_db) ? std::string("unknown") : "about " + decibels(in.snr_db)) +
            "; <b>" + std::to_string(records.size()) + " records, " + std::to_string(good) +
            " good, " + std::to_string(records.size() - good) + " bad</b></p>";
    page += "<h2>The whole tape</h2>" + timeline(in) + legend;
    page += "<h2>Records</h2>" + record_table(in);
    std::string views;
    for (size_t i = 0; i < records.size(); ++i) {
        // By default only records with a bad checksum get a close view; `every_close_view` adds
        // the good ones.
        if (in.every_close_view || !records[i].checksum_ok) {
            views += "<h3>Record " + std::to_string(i + 1) + " (" +
                     (records[i].checksum_ok ? "checksum ok" : "checksum bad") +
                     "): around its weakest bit</h3>" + close_view_svg(in, i);
        }
    }
    // With no view to show, as on a tape whose records are all good, the heading and its
    // explanation are left out too.
    if (!views.empty()) {
        page +=
            "<h2>Close views</h2><p>The band-filtered signal; above it each bit's cell as the "
            "demodulator cut it, blue for mark (1), orange for space (0), paler the less "
            "sure; the weakest bit framed in red.</p>" +
            views;
    }
    // HTML entities are not decoded inside a script element, so the texts in here go through
    // `script_json_string` and not through `html`.
    page += "<script type='application/json' id='tape-data'>" + embedded_data(in) + "</script>";
    return page + "</body></html>\n";
}
