#include "recordings.h"

#include <sndfile.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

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

bool libsndfile_reads(const fs::path& p) {
    SF_INFO info{};
    SNDFILE* f = sf_open(p.c_str(), SFM_READ, &info);
    if (f != nullptr) {
        sf_close(f);
    }
    return f != nullptr;
}

recording_job job_for(const fs::path& file, const fs::path& relative) {
    recording_job j;
    j.path = file.string();
    j.relative = (relative.parent_path() / relative.stem()).string();
    j.name = relative.stem().string();
    return j;
}

}  // namespace

std::string find_recordings(const std::vector<std::string>& paths,
                            std::vector<recording_job>& jobs) {
    for (const std::string& arg : paths) {
        const fs::path p(arg);
        std::error_code ec;
        if (fs::is_directory(p, ec)) {
            std::vector<fs::path> found;
            for (auto it = fs::recursive_directory_iterator(
                     p, fs::directory_options::skip_permission_denied, ec);
                 it != fs::recursive_directory_iterator(); it.increment(ec)) {
                if (it->is_regular_file(ec) &&
                    (sound_name(it->path()) || libsndfile_reads(it->path()))) {
                    found.push_back(it->path());
                }
            }
            std::sort(found.begin(), found.end());
            for (const fs::path& f : found) {
                // As the names stand: links inside the directory are recordings of their own.
                jobs.push_back(job_for(f, f.lexically_relative(p)));
            }
        } else if (fs::exists(p, ec)) {
            jobs.push_back(job_for(p, p.filename()));
        } else {
            return arg + ": no such file or directory";
        }
    }
    return "";
}
