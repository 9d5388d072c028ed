/*
 * Stores the batch's rows as CSV and as an HTML table, and reads the CSV back. The reader undoes
 * what the writer does: quoted fields are unquoted, rows split by a line break are joined, and a
 * blank count becomes "not known" again. Both sides share one header line, which also serves as
 * the check that a file found is in this format.
 */
#include "summary.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "html_text.h"
#include "whole_file.h"

namespace {

// The order here must match the fields joined in write_summary and the indexes in read_summary.
// After a change, a summary with the old header reads as empty, so its recordings no longer count
// as done.
const char* const columns = "path,duration,format,channel,speed,snr,records,good,bad,status,report";

// Quotes a field only when it needs it, doubling the quotes inside: a"b becomes "a""b".
std::string csv_field(const std::string& s) {
    if (s.find_first_of(",\"\n") == std::string::npos) {
        return s;
    }
    std::string out = "\"";
    for (const char c : s) {
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    }
    return out + "\"";
}

// Starts with one empty field, so n separating commas give n + 1 fields, empty ones included.
std::vector<std::string> csv_fields(const std::string& line) {
    std::vector<std::string> out(1);
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        // Must be tested before the single quote: inside quotes, two in a row stand for one
        // character and do not end the quoting.
        if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
            out.back() += '"';
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            out.emplace_back();
        } else {
            out.back() += c;
        }
    }
    return out;
}

std::string count(int n) {
    return n < 0 ? "" : std::to_string(n);
}

}  // namespace

bool write_summary(const std::string& dir, const std::vector<recording_result>& rows) {
    std::string csv = std::string(columns) + "\n";
    std::string page =
        "<!DOCTYPE html><html lang='en'><head><meta charset='utf-8'><title>Tapes</title><style>"
        "body{font:14px/1.4 sans-serif;margin:24px}table{border-collapse:collapse}"
        "td,th{padding:2px 8px;border-bottom:1px solid #ddd;text-align:left}"
        "tr.problem td{background:#fde2e2}</style></head><body><h1>Tapes</h1><table>"
        "<tr><th>recording</th><th>duration</th><th>format</th><th>channel</th><th>speed</th>"
        "<th>SNR</th><th>records</th><th>good</th><th>bad</th><th>status</th></tr>";
    for (const recording_result& r : rows) {
        csv += csv_field(r.path) + "," + csv_field(r.duration) + "," + csv_field(r.format) + "," +
               csv_field(r.channel) + "," + csv_field(r.speed) + "," + csv_field(r.snr) + "," +
               count(r.records) + "," + count(r.records < 0 ? -1 : r.good) + "," +
               count(r.records < 0 ? -1 : r.bad) + "," + csv_field(r.status) + "," +
               csv_field(r.report) + "\n";
        const std::string name = r.report.empty() ? html_escape(r.path)
                                                  : "<a href='" + url_encode_path(r.report) + "'>" +
                                                        html_escape(r.path) + "</a>";
        // Any status but "ok" is highlighted, including that of a recording still to be done.
        page += std::string("<tr class='") + (r.status == "ok" ? "ok" : "problem") + "'><td>" +
                name + "</td><td>" + html_escape(r.duration) + "</td><td>" + html_escape(r.format) +
                "</td><td>" + html_escape(r.channel) + "</td><td>" + html_escape(r.speed) +
                "</td><td>" + html_escape(r.snr) + "</td><td>" + count(r.records) + "</td><td>" +
                count(r.records < 0 ? -1 : r.good) + "</td><td>" +
                count(r.records < 0 ? -1 : r.bad) + "</td><td>" + html_escape(r.status) +
                "</td></tr>";
    }
    page += "</table></body></html>\n";
    // The page is written only if the CSV was, and false means that at least one of them failed.
    return write_whole_file(dir + "/summary.csv", {csv.begin(), csv.end()}) &&
           write_whole_file(dir + "/index.html", {page.begin(), page.end()});
}

std::vector<recording_result> read_summary(const std::string& dir) {
    std::vector<recording_result> rows;
    std::ifstream in(dir + "/summary.csv");
    std::string line;
    // A missing or empty file, or one with another header, gives no rows and no error.
    if (!std::getline(in, line) || line != columns) {
        return rows;
    }
    while (std::getline(in, line)) {
        // A quoted field may hold a line break: the row goes on to the quote that closes it.
        std::string more;
        // Quotes come in pairs in a complete row, doubled ones too, so an odd count means a field
        // is still open. A path with a line break leaves one quote on the first line; joining the
        // next makes two.
        while (std::count(line.begin(), line.end(), '"') % 2 != 0 && std::getline(in, more)) {
            line += "\n" + more;
        }
        const std::vector<std::string> f = csv_fields(line);
        // Skips a row that is cut short or has fields too many, and keeps the others.
        if (f.size() != 11) {
            continue;
        }
        recording_result r;
        r.path = f[0];
        r.duration = f[1];
        r.format = f[2];
        r.channel = f[3];
        r.speed = f[4];
        r.snr = f[5];
        // A blank goes back to -1 for records and 0 for good and bad, the values a failed
        // recording had, so writing the row again gives the same blanks.
        r.records = f[6].empty() ? -1 : std::stoi(f[6]);
        r.good = f[7].empty() ? 0 : std::stoi(f[7]);
        r.bad = f[8].empty() ? 0 : std::stoi(f[8]);
        r.status = f[9];
        r.report = f[10];
        rows.push_back(r);
    }
    return rows;
}
