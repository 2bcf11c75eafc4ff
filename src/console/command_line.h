// The console program's command line: it takes no arguments but --help and --version, which
// answer without starting the dialogue.
#pragma once

#include <string>

namespace keydist {

// What a command line of keydist asks for.
enum class console_request {
    dialogue,  // no arguments, or arguments that are not --help/-h or --version: ask
    help,      // print console_help_text() and exit 0
    version,   // print console_version_text() and exit 0
};

console_request read_console_command_line(int argc, const char* const* argv);

// The help: what the program does, its three questions, its answers' forms and exit statuses.
std::string console_help_text();

// "keydist VERSION" and a line feed.
std::string console_version_text();

}  // namespace keydist
