/*
 * Turns the paths named by the user into a list of jobs without duplicates. Directories are walked
 * and filtered down to sound files, while a file named directly is taken as it is. Each new file
 * gets its description or the reason it is refused, and once all inputs are through, the whole
 * list is given its output places in one go. An error returns early with the list partly filled,
 * so the caller must not use it then.
 */
#include "recordings.h"

#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include "converter_arguments.h"
#include "output_places.h"

namespace fs = std::filesystem;

namespace {

bool sound_name(const fs::path& p) {
    std::string ext = p.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    for (const char* e : {".wav", ".flac", ".ogg", ".oga", ".aif", ".aiff", ".au", ".caf", ".w64",
                          ".rf64", ".voc", ".mp3", ".opus"}) {
        if (ext == e) {
            return true;
        }
    }
    return false;
}

// A trial open that reads no audio; libsndfile wants the info zeroed before it opens a file for
// reading.
bool libsndfile_reads(const fs::path& p) {
    SF_INFO info{};
    SNDFILE* f = sf_open(p.c_str(), SFM_READ, &info);
    if (f != nullptr) {
        sf_close(f);
    }
    return f != nullptr;
}

// Compares device and inode, so another spelling of the path or a symbolic link to the directory
// still matches.
bool same_directory(const fs::path& p, const struct stat& dir) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && st.st_dev == dir.st_dev && st.st_ino == dir.st_ino;
}

// The description the converter gets: the recording's name, or with its extension where the
// name alone would be read as a switch (a recording named --help.flac).
void describe(recording_job& j) {
    const fs::path file = fs::path(j.path).filename();
    j.description = file.stem().string();
    if (converter_switch(j.description)) {
        j.description = file.string();
    }
    // The whole path is searched, so a line break in a directory's name refuses the recording too.
    if (j.path.find('\n') != std::string::npos) {
        j.refused = "its name holds a line break, which the listing cannot hold: rename it";
    } else if (converter_switch(j.description)) {
        j.refused = "tolvane would take its name for a switch: rename it";
    }
}

}  // namespace

std::string find_recordings(const std::vector<std::string>& paths, const std::string& out_dir,
                            std::vector<recording_job>& jobs) {
    struct stat out {};
    const bool out_exists = ::stat(out_dir.c_str(), &out) == 0;
    std::set<fs::path> seen;
    std::vector<std::string> found;  // each job's path under the input named
    // The key is the absolute path with dots resolved in the text alone: a.wav and ./a.wav are one
    // recording, a link to it is another. Both lists grow together, so found[i] belongs to jobs[i]
    // as long as jobs comes in empty.
    const auto add = [&](const fs::path& file, const fs::path& relative) {
        if (seen.insert(fs::absolute(file).lexically_normal()).second) {
            recording_job j;
            j.path = file.string();
            describe(j);
            jobs.push_back(j);
            found.push_back(relative.string());
        }
    };
    for (const std::string& arg : paths) {
        const fs::path p(arg);
        std::error_code ec;
        if (fs::is_directory(p, ec)) {
            if (out_exists && same_directory(p, out)) {
                return arg + " is the output directory itself: give another one with -o";
            }
            std::vector<fs::path> files;
            for (auto it = fs::recursive_directory_iterator(
                     p, fs::directory_options::skip_permission_denied, ec);
                 it != fs::recursive_directory_iterator(); it.increment(ec)) {
                // The batch's own outputs are no recordings to convert.
                if (out_exists && it->is_directory(ec) && same_directory(it->path(), out)) {
                    // Must come before the loop's increment, which would otherwise descend into
                    // this directory.
                    it.disable_recursion_pending();
                } else if (it->is_regular_file(ec) &&
                           (sound_name(it->path()) || libsndfile_reads(it->path()))) {
                    files.push_back(it->path());
                }
            }
            // The walk's order is unspecified; sorting gives the same job order on each run over
            // the same files.
            std::sort(files.begin(), files.end());
            for (const fs::path& f : files) {
                // As the names stand: links inside the directory are recordings of their own.
                add(f, f.lexically_relative(p));
            }
        } else if (fs::exists(p, ec)) {
            add(p, p.filename());
        } else {
            return arg + ": no such file or directory";
        }
    }
    assign_places(jobs, found);
    return "";
}
