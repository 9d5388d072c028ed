// The converter's fixed console texts, for building expected transcripts.
#pragma once

#include <string>

namespace text {

// inline lets several sources include these strings and share one object of each.
inline const std::string banner = "\n\nTolvane version April 20, 1997\n";
inline const std::string terminate_hint = "\nEnter ^Z or hit Control Z to terminate\n";
inline const std::string ask_name = "\nEnter .wav file to be converted : ";
// Like the other questions, it ends without a line break, so the cursor stays behind the prompt.
inline std::string confirm(const std::string& name) {
    return "\nLoading file " + name + "\n\nIs this correct Y)es or N)o : ";
}
inline const std::string ask_diagnostics = "\nPrint diagnostic data Y)es or N)o : ";
inline const std::string loading = "\nLoading data from wave file.\n";
inline const std::string ask_description = "\nEnter description : ";
// Has no line break in front, unlike the messages around it.
inline const std::string terminated = "Terminated by ^Z\n";
inline const std::string done = "\nDone processing.\n";
// The rate goes in as plain digits: 22050 gives "Sampling rate is 22050 Hz."
inline std::string format_line(unsigned rate) {
    return "\nMONO 8 bit PCM format.  Sampling rate is " + std::to_string(rate) + " Hz.\n";
}
// Begins with a space because usage() puts the program's name straight before it.
inline const std::string usage_tail =
    " [wavefile] [\"description\"] [/d] [/f]\n"
    "to convert a .wav file to a .cas cassette image.\n\n"
    "wavefile      an Atari classic tape sampled at 44.100.\n"
    "description   descriptive text entered as a quoted string.\n\n"
    "/d            to print diagnostic information.\n"
    "/f            to write the FSK table file.\n"
    "Refer to the documentation for more information.\n";
inline std::string usage(const std::string& name) {
    return "\nUsage: " + name + usage_tail;
}

}  // namespace text
