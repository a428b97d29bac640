// The command line of rvx-batch as two tables: the options, and the commands with the
// arguments and options each takes. The parser, the usage text and every command's help read
// the same tables, so a new option is one row in each. Depends on the standard library only.
#pragma once

#include <map>
#include <span>
#include <string>
#include <vector>

namespace rv::batch {

struct OptionSpec {
    const char* name;       // "--steps"
    const char* shortName;  // "-q", or nullptr
    const char* valueName;  // "N" when the option takes a value; nullptr for a flag
    const char* help;       // one line
    bool repeatable = false;
};

struct Invocation;

struct CommandSpec {
    const char* name;     // "run"
    const char* args;     // "DIR"
    int argCount;         // number of positional arguments it needs
    const char* summary;  // one line for the overview
    const char* details;  // paragraphs for COMMAND --help (may be empty)
    std::vector<const char*> options;  // names of the options it takes
    int (*handler)(const Invocation&) = nullptr;
};

// A parsed command line: the command, its positional arguments and the options given
// (a flag's value is empty; a repeatable option keeps every value in order).
struct Invocation {
    const CommandSpec* command = nullptr;
    std::vector<std::string> positional;
    std::map<std::string, std::vector<std::string>> values;

    bool has(const std::string& option) const { return values.count(option) > 0; }
    // The last value given, or `fallback`.
    std::string value(const std::string& option, const std::string& fallback = "") const;
    const std::vector<std::string>& all(const std::string& option) const;
};

enum class ParseAction {
    Run,          // run invocation.command
    Help,         // the overview (--help, -h, `help`)
    CommandHelp,  // help of invocation.command (COMMAND --help, `help COMMAND`)
    Version,
    UsageError,   // `error` says what is wrong; exit 2
};

struct ParseResult {
    ParseAction action = ParseAction::UsageError;
    Invocation invocation;
    std::string error;
};

// Options may stand anywhere after the program name; "--name=value" and "--name value" are
// both read; "--" ends the options. --help/-h and --version are understood everywhere.
ParseResult parseArguments(const std::vector<std::string>& args,
                           std::span<const CommandSpec> commands,
                           std::span<const OptionSpec> options);

// The overview of --help: usage lines of every command with their options, then each option.
std::string overviewText(const char* program, const char* description,
                         std::span<const CommandSpec> commands,
                         std::span<const OptionSpec> options);
// The help of one command.
std::string commandHelpText(const char* program, const CommandSpec& command,
                            std::span<const OptionSpec> options);

}  // namespace rv::batch
