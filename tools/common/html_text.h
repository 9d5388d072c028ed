// Text put into the HTML pages the programs write (the report page, the batch's index): names
// of files can hold any character, and each place on a page has its own rules.
#pragma once

#include <string>
#include <string_view>

// For text between tags and for quoted attribute values: & < > " and ' as entities.
std::string html_escape(std::string_view text);

// A relative path as the target of a link: every byte but letters, digits, "-._~" and the
// "/" between the path's parts percent-encoded, so that "#" and "?" stay part of the name.
std::string url_encode_path(std::string_view path);

// A JSON string, quotes included, that may stand inside a <script> element: "<", ">" and "&"
// (which could end the element) and control characters as \uXXXX, so the text reads back
// exactly.
std::string script_json_string(std::string_view text);
