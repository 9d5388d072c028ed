// tolvane-prep's work: the channel chosen, the recording restored or filtered, every output
// written whole or none, and the summary told.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "companion.h"
#include "display_text.h"
#include "filter_only.h"
#include "numbers.h"
#include "outcome_json.h"
#include "prep_request.h"
#include "progress.h"
#include "report.h"
#include "restorer.h"
#include "source.h"
#include "wav_file.h"

namespace {

// When picking a channel: this many good records on one of them end the search.
constexpr size_t records_that_decide = 4;

// The sources to look at: the channel asked for, or every channel to pick from.
std::string sources_of(const prep_request& r, const SF_INFO& info, std::vector<int>& sources) {
    // A mono file yields a single source here, and choose_source then has nothing to choose and
    // skips its survey.
    if (r.channel == "auto") {
        for (int c = 0; c < info.channels; ++c) {
            sources.push_back(c);
        }
        return "";
    }
    uint32_t n = 0;
    // Sources count from 0 and the command line from 1, so "3" becomes source 2. The result of
    // parse_count is dropped on purpose: parse_arguments has accepted the text as a number of at
    // least 1, so n - 1 cannot be negative.
    const int wanted = r.channel == "mix"    ? mixed_source
                       : r.channel == "left" ? 0
                       : r.channel == "right"
                           ? 1
                           : (parse_count(r.channel, n), static_cast<int>(n) - 1);
    // "right" on a mono file gives 1 >= 1 and is refused here, while "left" gives 0 and passes.
    if (wanted >= info.channels) {
        return r.in + " has " + std::to_string(info.channels) +
               (info.channels == 1 ? " channel" : " channels") + ", no " + r.channel;
    }
    sources.push_back(wanted);
    return "";
}

// Samples read as silence because they were no numbers, infinite or absurd.
void warn_of_bad_samples(const recording& rec) {
    // The count grows as the recording is read, so the callers ask for this warning after the
    // work, when the count is complete.
    if (rec.bad_samples == 0) {
        return;
    }
    std::fprintf(stderr,
                 "tolvane-prep: %s: %zu %s no %s, infinite or beyond %g times full scale, taken "
                 "as silence; the first at %.3f s\n",
                 rec.path.c_str(), rec.bad_samples,
                 rec.bad_samples == 1 ? "sample that is" : "samples that are",
                 rec.bad_samples == 1 ? "number" : "numbers", static_cast<double>(max_sample),
                 static_cast<double>(rec.first_bad_frame) / rec.info.samplerate);
}

// The channel on which the most good records were found, then the most records, then the most
// energy in the tones' band: louder noise or music on another channel does not win.
size_t pick_source(const std::vector<restore_result>& found) {
    // Expects at least one result. The index returned is also the index into the list of sources,
    // which stands in the same order.
    size_t best = 0;
    const auto key = [](const restore_result& c) {
        return std::make_tuple(c.good_records, c.records.size(), c.band_energy);
    };
    for (size_t s = 1; s < found.size(); ++s) {
        // Tuples compare from the left, so a later value matters only when the earlier ones are
        // equal: 3 good of 5 records beats 2 good of 9. The strict comparison leaves a full tie
        // with the lower channel.
        if (key(found[s]) > key(found[best])) {
            best = s;
        }
    }
    return best;
}

// The range and the number of tones are told only for a measured speed; a given one is a single
// value.
std::string filtered_speed_text(const filter_result& f) {
    const speed_map& s = f.speed;
    return f.origin == speed_origin::measured
               ? "speed " + speed_percent(s.typical()) + " (" + speed_percent(s.lowest()) + " to " +
                     speed_percent(s.highest()) + " over " + std::to_string(s.points.size()) +
                     " tones)"
           : f.origin == speed_origin::given ? "speed " + speed_percent(s.typical()) + " (given)"
                                             : "speed not corrected";
}

// The path for --filter-only: filter_only does the reading, the choice among sources and the
// writing, and its outcome is turned into messages and a status here. No records are looked for,
// so status 2 does not arise on this path.
int prepare_filtered(const prep_request& r, recording& rec, const std::vector<int>& sources,
                     progress& bar) {
    wav_writer out;
    filter_request req{sources, r.speed, r.no_speed, r.rate};
    // The output is opened through a callback, so filter_only decides when that happens. The
    // lambda refers to out and r, which both outlive the call.
    const filter_result f = filter_only(
        rec, req, out, [&] { return open_wav_writer(out, r.out, r.rate, 8); }, bar);
    if (f.no_steady_tone) {
        std::fprintf(stderr,
                     "tolvane-prep: no steady mark tone of 100 ms in %s: the speed is left as "
                     "it is\n",
                     r.in.c_str());
    }
    switch (f.problem) {
        case filter_problem::none:
            break;
        case filter_problem::silent:
            return fail("no tape tone found in " + r.in + ": it is silent");
        case filter_problem::not_seekable:
            return fail(r.in + " is read twice and must be a file, not a pipe");
        case filter_problem::cannot_write:
            // The reason comes from errno, so nothing that could change it may be put between the
            // failed call and this line.
            return fail("cannot write " + r.out + ": " + std::strerror(errno));
        case filter_problem::resampler:
            return fail("cannot convert " + r.in + ": the resampler failed");
    }
    // One sample is one byte in 8-bit mono, so samples over rate is the length: 441000 written at
    // 44100 Hz are 10 s.
    const double seconds = static_cast<double>(out.written) / r.rate;
    // Success is told only after this, since buffered data may fail to reach the disk as late as
    // here.
    if (!finish_wav_writer(out)) {
        return fail("cannot write " + r.out + ": " + std::strerror(errno));
    }
    warn_of_bad_samples(rec);
    std::fprintf(stderr,
                 "tolvane-prep: %s: %s; %s; filtered only, %s; gain %+.1f dB; %s: %u Hz "
                 "8-bit mono, %s\n",
                 r.in.c_str(), format_name(rec.info).c_str(),
                 source_name(f.source, rec.info.channels).c_str(), filtered_speed_text(f).c_str(),
                 f.gain_db, r.out.c_str(), r.rate, clock_time(seconds).c_str());
    return 0;
}

void tell_choice(const recording& rec, int source, const restore_result& found) {
    std::fprintf(stderr, "tolvane-prep: %s has the most records (%zu, %zu good)\n",
                 source_name(source, rec.info.channels).c_str(), found.records.size(),
                 found.good_records);
}

// Picks the channel with the most good records (when there are several); false when the input
// cannot be read again.
bool choose_source(const prep_request& r, recording& rec, const restore_options& options,
                   std::vector<int>& sources, progress& bar) {
    // With one source there is nothing to survey and nothing to rewind, which is what lets a
    // single channel be restored from a pipe.
    if (sources.size() < 2) {
        return true;
    }
    // The first good records tell the tape's channel; a channel without any is read to the end
    // before it loses.
    const std::vector<restore_result> found =
        survey_sources(rec, sources, options, bar,
                       [](size_t most_good) { return most_good >= records_that_decide; });
    const size_t best = pick_source(found);
    tell_choice(rec, sources[best], found[best]);
    // From here on the list holds just the winner, and restore() takes it as sources[0].
    sources = {sources[best]};
    // The survey has consumed the input, and restore_source needs it from the start again.
    if (!rewind(rec)) {
        fail(r.in +
             " is read twice to choose a channel and must be a file, not a pipe (or "
             "give --channel)");
        return false;
    }
    return true;
}

// The order of the cases matters: a speed asked for wins over whatever the restorer found, so
// "measured" is said only when neither option was given.
std::string speed_text(const prep_request& r, const restore_result& c) {
    return r.no_speed    ? "speed not corrected"
           : r.speed > 0 ? "speed " + speed_percent(r.speed) + " (given)"
           : !c.speed_measured
               ? "speed not measured"
               : "speed " + speed_percent(c.speed.mean) + " (" + speed_percent(c.speed.low) +
                     " to " + speed_percent(c.speed.high) + ")";
}

// The result refers to c's records, segments, curves and stretches by pointer instead of copying
// them. c must therefore outlive it and stay unchanged until the page and the outcome are
// rendered.
report_input report_of(const prep_request& r, const recording& rec, int source,
                       const restore_result& c) {
    report_input in;
    in.file = r.in;
    in.format = format_name(rec.info);
    in.channel = source_name(source, rec.info.channels);
    in.rate = rec.info.samplerate;
    in.seconds = c.seconds;
    in.speed = c.speed;
    // A speed fixed by either option is never shown as measured, whatever the restorer reports.
    in.speed_measured = c.speed_measured && r.speed == 0 && !r.no_speed;
    in.snr_db = c.snr_db;
    in.records = &c.records;
    in.segments = &c.segments;
    in.stretches = &c.stretches;
    in.record_gaps = c.record_gaps;
    in.stretch_gaps = c.stretch_gaps;
    in.envelope = &c.envelope;
    in.envelope_seconds = c.envelope_seconds;
    in.speed_curve = &c.speed_curve;
    in.record_snr_db = c.record_snr_db;
    in.every_close_view = r.close_views;
    return in;
}

// Runs in a fixed order: open the outputs, settle the channel, restore, write each output in full,
// put them in place, then tell the summary. Until the last outputs are put in place a failure goes
// through give_up or discards what was opened.
int restore(const prep_request& r, recording& rec, std::vector<int> sources, progress& bar) {
    restore_options options;
    options.rate = r.rate;
    // 0 leaves the speed to be measured, and --no-speed is simply a fixed speed of 1.
    options.fixed_speed = r.no_speed ? 1.0 : r.speed;
    options.report = !r.report.empty();
    options.description = r.description;
    options.jobs = r.jobs;
    // Each record told as it is found: always when the input is read as it comes (the tape
    // playing), and on a terminal; named by its channel when several are followed at once.
    const int channels = rec.info.channels;
    // teller makes the callback that prints one record. The callback keeps channels and named by
    // value but bar by reference, so it may be used only while the bar exists.
    const auto teller = [channels, &bar](bool named) {
        return [channels, named, &bar](const record_summary& found, size_t number, int source) {
            // The progress line is wiped first, or the message would be written into the middle of
            // it.
            bar.clear();
            std::fprintf(stderr, "tolvane-prep: %srecord %zu, checksum %s, at %s\n",
                         named ? (source_name(source, channels) + ": ").c_str() : "", number,
                         found.checksum_ok ? "ok" : "bad", clock_time(found.start).c_str());
            std::fflush(stderr);
        };
    };
    if (!rec.info.seekable) {
        options.on_record = teller(sources.size() > 1);
    }
    const bool to_image = !r.image.empty();
    const bool to_wav = !r.out.empty();
    // Every output is opened first: a bad path is told before the work, not after it.
    output_file page, image, outcome;
    wav_writer out;
    const auto give_up = [&](const std::string& name) {
        // The reason is taken before the cleanup, because discarding files makes calls that can
        // overwrite errno.
        const std::string why = std::strerror(errno);
        // All four are discarded, whether or not they have been opened yet, so each caller can
        // give up at any point without tracking how far it got.
        for (output_file* f : {&page, &image, &outcome, &out.out}) {
            discard_output(*f);
        }
        return fail("cannot write " + name + ": " + why);
    };
    if (options.report && !open_output(page, r.report)) {
        return give_up(r.report);
    }
    if (!r.json.empty() && !open_output(outcome, r.json)) {
        return give_up(r.json);
    }
    if (to_image && !open_output(image, r.image)) {
        return give_up(r.image);
    }
    restore_result c;
    if (!rec.info.seekable && sources.size() > 1) {
        // Read once, as it comes: every channel at once, the best kept.
        if (to_wav) {
            // The recording's writer is opened further down, so it is not among the files to
            // discard here.
            for (output_file* f : {&page, &image, &outcome}) {
                discard_output(*f);
            }
            return fail(r.in +
                        " is read as it comes: give --channel to write a recording of "
                        "one of its channels");
        }
        // The condition to stop is never met: the input cannot be read again, so this one pass has
        // to yield the full findings of every channel and not just enough to choose by.
        std::vector<restore_result> found =
            survey_sources(rec, sources, options, bar, [](size_t) { return false; });
        const size_t best = pick_source(found);
        tell_choice(rec, sources[best], found[best]);
        sources = {sources[best]};
        // The winner is moved out last, since pick_source and tell_choice still need it in place.
        c = std::move(found[best]);
    } else {
        if (!choose_source(r, rec, options, sources, bar)) {
            for (output_file* f : {&page, &image, &outcome}) {
                discard_output(*f);
            }
            // choose_source has already told the reason, so only the status is left to give.
            return 1;
        }
        // Opened only after the channel is settled, so the ways out above have no started
        // recording to clear away.
        if (to_wav && !open_wav_writer(out, r.out, r.rate, 8)) {
            return give_up(r.out);
        }
        // Set after the survey, so that on a terminal the records are told for the chosen channel
        // and not for each one tried. For input read as it comes, prepare() has turned the bar
        // off, and the callback set earlier stays.
        if (bar.shown) {
            options.on_record = teller(false);
        }
        // An empty sink says that no samples are wanted. Otherwise each block goes straight to the
        // file, so the restored recording is not gathered in memory here.
        c = restore_source(
            rec, sources[0], options,
            !to_wav
                ? sample_sink()
                : [&out](const uint8_t* bytes, size_t count) { write_wav_data(out, bytes, count); },
            bar);
    }
    const double seconds = static_cast<double>(out.written) / r.rate;
    // Every output is written whole before any is put in place: one that fails leaves the
    // others as they stood.
    if (to_wav && !complete_wav_writer(out)) {
        return give_up(r.out);
    }
    const auto put = [](output_file& f, const std::string& text) {
        // Both halves are needed: fwrite may only fill a buffer, and a full disk can then show up
        // first when the stream is closed.
        return std::fwrite(text.data(), 1, text.size(), f.stream) == text.size() && close_output(f);
    };
    // The string is built from the image's range and written by its size, so zero bytes inside the
    // image do not cut it short.
    if (to_image && !put(image, std::string(c.image.begin(), c.image.end()))) {
        return give_up(r.image);
    }
    // The page and the outcome are made from the same input, so they cannot disagree about the
    // tape.
    const report_input shown = report_of(r, rec, sources[0], c);
    if (options.report && !put(page, render_report(shown))) {
        return give_up(r.report);
    }
    if (!r.json.empty() && !put(outcome, outcome_json(shown))) {
        return give_up(r.json);
    }
    // Runs over outputs that were not asked for as well, so commit_output has to succeed on a file
    // that was never opened.
    for (auto [file, name] : {std::pair{&out.out, &r.out}, std::pair{&image, &r.image},
                              std::pair{&page, &r.report}, std::pair{&outcome, &r.json}}) {
        if (!commit_output(*file)) {
            return give_up(*name);
        }
    }
    // Told only when the speed was to be measured; with --speed or --no-speed, fixed_speed is not
    // 0 and a missing steady tone does not matter.
    if (options.fixed_speed == 0 && !c.steady_found) {
        std::fprintf(stderr,
                     "tolvane-prep: no steady tape tone found in %s: the speed was "
                     "followed from 1 on, not measured on a leader\n",
                     r.in.c_str());
    }
    const double snr = c.snr_db;
    char snr_text[48] = "SNR unknown";
    // An SNR that could not be determined is NaN, which must not reach the text as a number.
    if (!std::isnan(snr)) {
        std::snprintf(snr_text, sizeof snr_text, "SNR about %s", decibels(snr).c_str());
    }
    const std::string written =
        (to_wav ? "; " + r.out + ": " + std::to_string(r.rate) + " Hz 8-bit mono, " +
                      clock_time(seconds)
                : std::string()) +
        (to_image ? "; image " + r.image + ", " + std::to_string(c.stretches.size()) +
                        " stretches without a record"
                  : std::string()) +
        (r.report.empty() ? std::string() : "; report " + r.report);
    warn_of_bad_samples(rec);
    std::fprintf(stderr, "tolvane-prep: %s: %s; %s; %zu records locked, %zu good; %s; %s%s\n",
                 r.in.c_str(), format_name(rec.info).c_str(),
                 source_name(sources[0], rec.info.channels).c_str(), c.records.size(),
                 c.good_records, snr_text, speed_text(r, c).c_str(), written.c_str());
    // Needs its own test: with no records the comparison below would be 0 == 0 and report success.
    if (c.records.empty()) {
        std::fprintf(stderr, "tolvane-prep: no records found in %s\n", r.in.c_str());
        return 2;
    }
    return c.good_records == c.records.size() ? 0 : 2;
}

}  // namespace

// Checks what can be known from the header, settles which sources to look at, and hands over to
// one of the two ways of working. The recording and the bar live here for the whole run, and the
// functions below borrow them.
int prepare(const prep_request& r) {
    recording rec;
    std::string unreadable;
    if (!open_recording(r.in, rec, unreadable)) {
        return fail("cannot read " + r.in + ": " + unreadable);
    }
    // A sample rate holds frequencies only below its half, so 16000 Hz leaves room for tones under
    // 8000 Hz.
    if (rec.info.samplerate < 16000) {
        return fail(r.in + ": a rate of " + std::to_string(rec.info.samplerate) +
                    " Hz cannot hold the tape's tones");
    }
    std::vector<int> sources;
    const std::string no_source = sources_of(r, rec.info, sources);
    if (!no_source.empty()) {
        return fail(no_source);
    }
    progress bar;
    // The total is in seconds of tape, not frames: 2646000 frames at 44100 Hz make 60.
    bar.total = static_cast<double>(rec.info.frames) / rec.info.samplerate;
    // Read as it comes, its length is not known: each record is told instead.
    bar.shown = bar.shown && rec.info.seekable;
    return r.filter_only ? prepare_filtered(r, rec, sources, bar) : restore(r, rec, sources, bar);
}
