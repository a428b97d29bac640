/*
 * Parses the command line against tables of commands and options, and builds the help texts from
 * the same tables. parseArguments hands the words to parseWords, which first separates options
 * from plain words, then looks up the command, and only then checks the options and arguments
 * against it. Options may therefore stand before the command. The outcome comes back as an action
 * with an error text or a filled Invocation; nothing is printed here.
 */
#include "options.h"

#include <algorithm>
#include <cstring>

namespace rv::batch {

namespace {

// Matches the whole name, long or short; shortName may be null. The result points into the
// caller's table, which must outlive it.
const OptionSpec* findOption(std::span<const OptionSpec> options, const std::string& name) {
    for (const OptionSpec& o : options)
        if (name == o.name || (o.shortName && name == o.shortName)) return &o;
    return nullptr;
}

const CommandSpec* findCommand(std::span<const CommandSpec> commands, const std::string& name) {
    for (const CommandSpec& c : commands)
        if (name == c.name) return &c;
    return nullptr;
}

// Compares the text, not the pointers, and expects the command to list its options by their long
// names.
bool takes(const CommandSpec& command, const OptionSpec& option) {
    return std::any_of(command.options.begin(), command.options.end(),
                       [&](const char* name) { return std::strcmp(name, option.name) == 0; });
}

// A repeatable option "--out" with the value name "DIR" gives "[--out DIR]...".
std::string optionUsage(const OptionSpec& o) {
    std::string text = "[";
    text += o.name;
    if (o.valueName) text += std::string(" ") + o.valueName;
    text += "]";
    if (o.repeatable) text += "...";
    return text;
}

// "rvx-batch run DIR [--quiet] ...", wrapped before `width` columns under the command.
std::string usageLine(const char* lead, const char* program, const CommandSpec& c,
                      std::span<const OptionSpec> options, std::size_t width = 79) {
    std::string line = std::string(lead) + program + " " + c.name;
    if (c.args && *c.args) line += std::string(" ") + c.args;
    // For "usage: rvx-batch run" this is 7 + 9 + 1 + 3 = 20, so after the space put before each
    // word, wrapped options line up with whatever follows the command name.
    const std::size_t indent = std::strlen(lead) + std::strlen(program) + 1 + std::strlen(c.name);
    std::string text;
    for (const char* name : c.options) {
        const OptionSpec* o = findOption(options, name);
        if (!o) continue;
        const std::string word = optionUsage(*o);
        // The 1 is the space before the word. A line of exactly `width` characters is kept; a word
        // too long for any line still gets one of its own.
        if (line.size() + 1 + word.size() > width) {
            text += line + "\n";
            line = std::string(indent, ' ');
        }
        line += " " + word;
    }
    return text + line + "\n";
}

std::string optionRow(const OptionSpec& o) {
    std::string left = "  ";
    if (o.shortName) left += std::string(o.shortName) + ", ";
    left += o.name;
    if (o.valueName) left += std::string(" ") + o.valueName;
    // Help starts at column 24: "  -q, --quiet" has 13 characters and gets 11 spaces. A left part
    // of 24 or more keeps its line, and the help moves to the next one.
    if (left.size() < 24) left.resize(24, ' ');
    else left += "\n" + std::string(24, ' ');
    return left + o.help + "\n";
}

}  // namespace

// The last value given wins. An option given with an empty value returns that empty string, not
// the fallback.
std::string Invocation::value(const std::string& option, const std::string& fallback) const {
    const auto it = values.find(option);
    return it == values.end() || it->second.empty() ? fallback : it->second.back();
}

const std::vector<std::string>& Invocation::all(const std::string& option) const {
    // Static, so that the reference returned for an option that was not given stays valid after
    // the call.
    static const std::vector<std::string> none;
    const auto it = values.find(option);
    return it == values.end() ? none : it->second;
}

namespace {

// The first word naming a command, so that an error can point to that command's help.
const CommandSpec* commandNamed(const std::vector<std::string>& args,
                                std::span<const CommandSpec> commands) {
    for (const std::string& arg : args)
        if (const CommandSpec* c = findCommand(commands, arg)) return c;
    return nullptr;
}

ParseResult parseWords(const std::vector<std::string>& args,
                       std::span<const CommandSpec> commands,
                       std::span<const OptionSpec> options);

}  // namespace

ParseResult parseArguments(const std::vector<std::string>& args,
                           std::span<const CommandSpec> commands,
                           std::span<const OptionSpec> options) {
    ParseResult result = parseWords(args, commands, options);
    // An error in the word loop returns before the command is looked up. For "run --bogus" this
    // still finds "run".
    if (result.action == ParseAction::UsageError && !result.invocation.command)
        result.invocation.command = commandNamed(args, commands);
    return result;
}

namespace {

ParseResult parseWords(const std::vector<std::string>& args,
                       std::span<const CommandSpec> commands,
                       std::span<const OptionSpec> options) {
    ParseResult result;
    Invocation& inv = result.invocation;
    bool help = false, version = false, optionsEnded = false;
    // Options wait here in the order given, because the command that decides whether they are
    // allowed may come later.
    std::vector<std::pair<const OptionSpec*, std::string>> given;
    std::vector<std::string> words;
    for (std::size_t n = 0; n < args.size(); ++n) {
        const std::string& arg = args[n];
        // A lone "-" and an empty argument count as plain words, as does everything after "--".
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            words.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            help = true;
            continue;
        }
        if (arg == "--version") {
            version = true;
            continue;
        }
        const std::size_t equals = arg.find('=');
        // Splits at the first "=", so "--out=a=b" has the name "--out" and the value "a=b".
        // Without "=", substr takes the whole argument.
        const std::string name = arg.substr(0, equals);
        const OptionSpec* o = findOption(options, name);
        if (!o) {
            result.error = "unknown option " + name;
            return result;
        }
        std::string value;
        if (o->valueName) {
            if (equals != std::string::npos) {
                value = arg.substr(equals + 1);
            } else if (n + 1 < args.size()) {
                // Takes the next argument whatever it looks like, even one starting with "-", and
                // steps over it so that the loop does not read it again.
                value = args[++n];
            } else {
                result.error = std::string("option ") + o->name + " needs a value (" +
                               o->name + " " + o->valueName + ")";
                return result;
            }
        } else if (equals != std::string::npos) {
            result.error = std::string("option ") + o->name + " takes no value";
            return result;
        }
        given.emplace_back(o, value);
    }

    // Comes before any look at the words, so --version needs no command and wins over --help. An
    // error from the loop above has already returned.
    if (version) {
        result.action = ParseAction::Version;
        return result;
    }
    // `help` and `help COMMAND` read as --help.
    if (!words.empty() && words[0] == "help" && !findCommand(commands, "help")) {
        // From here "help run" is handled as "run --help". A table that has its own "help" command
        // keeps it.
        help = true;
        words.erase(words.begin());
    }
    if (words.empty()) {
        if (help) {
            result.action = ParseAction::Help;
        } else {
            result.error = "no command given";
        }
        return result;
    }
    inv.command = findCommand(commands, words[0]);
    if (!inv.command) {
        result.error = "unknown command " + words[0];
        return result;
    }
    // Answered before the options and the argument count are checked, so "run --help" works
    // without the command's arguments.
    if (help) {
        result.action = ParseAction::CommandHelp;
        return result;
    }
    for (const auto& [o, value] : given) {
        if (!takes(*inv.command, *o)) {
            result.error = std::string("option ") + o->name + " is not an option of " +
                           inv.command->name;
            return result;
        }
        // Keyed by the long name, so the short and long spellings share one entry. For an option
        // that is not repeatable, a later value replaces the earlier one; an option without a
        // value stores an empty string, which marks it as given.
        std::vector<std::string>& values = inv.values[o->name];
        if (!o->repeatable) values.clear();
        values.push_back(value);
    }
    // words[0] is the command itself; the count of the rest must equal argCount exactly.
    inv.positional.assign(words.begin() + 1, words.end());
    if (static_cast<int>(inv.positional.size()) != inv.command->argCount) {
        result.error = std::string(inv.command->name) + " needs " +
                       (inv.command->argCount == 0 ? std::string("no argument")
                                                   : std::string(inv.command->args));
        // With too many arguments the message also names the last one: if one is expected, "run a
        // b" ends in "; unexpected b".
        if (static_cast<int>(inv.positional.size()) > inv.command->argCount)
            result.error += "; unexpected " + inv.positional.back();
        return result;
    }
    result.action = ParseAction::Run;
    return result;
}

}  // namespace

std::string overviewText(const char* program, const char* description,
                         std::span<const CommandSpec> commands,
                         std::span<const OptionSpec> options) {
    std::string text;
    // The other leads are seven spaces, as wide as "usage: ", so the program names line up.
    for (std::size_t n = 0; n < commands.size(); ++n)
        text += usageLine(n == 0 ? "usage: " : "       ", program, commands[n], options);
    text += std::string("       ") + program + " COMMAND --help\n";
    text += std::string("       ") + program + " --version\n\n";
    text += std::string(description) + "\n\ncommands:\n";
    for (const CommandSpec& c : commands) {
        std::string left = std::string("  ") + c.name;
        if (left.size() < 10) left.resize(10, ' ');
        text += left + c.summary + "\n";
    }
    text += "\noptions:\n";
    for (const OptionSpec& o : options) text += optionRow(o);
    // The parser handles these two itself, without the option table, so their rows are added by
    // hand.
    text += optionRow({"--help", "-h", nullptr, "show this help (after a command: its help)"});
    text += optionRow({"--version", nullptr, nullptr, "show the product name, version and build"});
    return text;
}

std::string commandHelpText(const char* program, const CommandSpec& c,
                            std::span<const OptionSpec> options) {
    std::string text = usageLine("usage: ", program, c, options) + "\n" + c.summary + "\n";
    if (c.details && *c.details) text += std::string("\n") + c.details + "\n";
    if (!c.options.empty()) {
        text += "\noptions:\n";
        // Follows the order of the command's own list; a name missing from the option table is
        // skipped, as in usageLine.
        for (const char* name : c.options)
            if (const OptionSpec* o = findOption(options, name)) text += optionRow(*o);
    }
    return text;
}

}  // namespace rv::batch
